// Text from outside (a caller's name, a server's status, a name from the settings file) shows
// as it stands: tags stay tags, never rendered as markup that could pass for the program's own.

#include "chatrequestrig.h"
#include "newpartyrig.h"

#include "dialogs/addressfetchdlg.h"
#include "dialogs/chatrequestdlg.h"
#include "dialogs/newpartydlg.h"
#include "support/recordingmessagebox.h"
#include "support/udpprobe.h"
#include "talk/talkmessages.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <memory>

namespace {

const QString kTags = QStringLiteral("<h1><font color=red>PASSWORD EXPIRED</font></h1>");

// Every text the window shows in its labels and fields, one a line.
QString ShownTexts(QWidget* window) {
    QStringList texts{window->windowTitle()};
    for (auto* label : window->findChildren<QLabel*>())
        texts.append(label->text());
    for (auto* edit : window->findChildren<QLineEdit*>())
        texts.append(edit->text());
    return texts.join(u'\n');
}

} // namespace

class PlainTextTest : public QObject {
    Q_OBJECT
private slots:
    void outsideTextShowsAsItStands_data();
    void outsideTextShowsAsItStands();
};

void PlainTextTest::outsideTextShowsAsItStands_data() {
    QTest::addColumn<QString>("window");
    QTest::newRow("ringing dialog: the caller's name") << QStringLiteral("ringing");
    QTest::newRow("New Conversation: the set name") << QStringLiteral("new conversation");
    QTest::newRow("Download Status: the server's status") << QStringLiteral("download status");
}

void PlainTextTest::outsideTextShowsAsItStands() {
    QFETCH(QString, window);
    RecordingMessageBox messages;
    std::unique_ptr<DialogRig> ringingRig;
    std::unique_ptr<NewPartyRig> newPartyRig;
    std::unique_ptr<CAddressFetchDlg> fetch;
    QPointer<CNewPartyDlg> instance;
    QPointer<QWidget> shown;
    // The text with tags as it reaches the window, and what of it the window must show.
    QString expected;
    if (window == u"ringing") {
        const PortPair ports = FreePortPair();
        ringingRig = std::make_unique<DialogRig>(QStringLiteral("127.0.0.1"), ports.newForm,
                                                 ports.oldForm, QStringLiteral("alice"));
        QVERIFY(ringingRig->rig.Start());
        // Talk names are 11 bytes at most: tags that fit.
        UdpProbe caller;
        caller.Send(
            WireRequest(ANNOUNCE, "<b>eve</b>", "alice", caller.Address(), caller.Port(), 5),
            QHostAddress(QHostAddress::LocalHost), ports.newForm);
        shown = ringingRig->WaitForDialog();
        expected = QStringLiteral("<b>eve</b>");
    } else if (window == u"new conversation") {
        newPartyRig = std::make_unique<NewPartyRig>();
        newPartyRig->settings().defaultuser = kTags;
        shown = CNewPartyDlg::ShowNewConversation(newPartyRig->Engine(), instance);
        expected = kTags;
    } else {
        fetch = std::make_unique<CAddressFetchDlg>(QByteArray("http://127.0.0.1/page"), 9);
        fetch->SetStatusText(kTags);
        fetch->show();
        shown = fetch.get();
        expected = kTags;
    }
    QVERIFY(shown);
    QVERIFY2(ShownTexts(shown).contains(expected), qPrintable(ShownTexts(shown)));
    // No label guesses at markup: the one holding outside text, and every other one too.
    for (auto* label : shown->findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
    }
    if (!fetch)
        delete shown.data();
}

QTEST_MAIN(PlainTextTest)
#include "tst_plaintext.moc"

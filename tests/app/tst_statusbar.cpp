// A conversation window's status bar says what a beep alone would not: a character that the
// chosen code page cannot send.

#include "app/talkapp.h"
#include "conversation/inputedit.h"
#include "conversation/mainframe.h"
#include "conversation/partyview.h"
#include "res/resource.h"
#include "support/enginerig.h"
#include "support/recordingmessagebox.h"
#include "talk/sessionmanager.h"
#include "talk/talkengine.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class StatusBarTest : public QObject {
    Q_OBJECT
private slots:
    void unsendableCharacterIsSaid_data();
    void unsendableCharacterIsSaid();
};

void StatusBarTest::unsendableCharacterIsSaid_data() {
    QTest::addColumn<uint>("page");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("said"); // empty: no such message
    const QString western = QStringLiteral("ł cannot be sent as Western (Windows-1252)");
    QTest::newRow("typed, Western")
        << uint(TextCodePage::Western) << true << QStringLiteral("ł") << western;
    QTest::newRow("pasted, Western, the first that cannot")
        << uint(TextCodePage::Western) << false << QStringLiteral("añł€ő") << western;
    QTest::newRow("pasted, Western, none that can")
        << uint(TextCodePage::Western) << false << QStringLiteral("ł") << western;
    QTest::newRow("typed, Western, one that can")
        << uint(TextCodePage::Western) << true << QStringLiteral("é") << QString();
    QTest::newRow("typed, UTF-8") << uint(TextCodePage::Utf8) << true << QStringLiteral("ł")
                                  << QString();
}

void StatusBarTest::unsendableCharacterIsSaid() {
    QFETCH(uint, page);
    QFETCH(bool, typed);
    QFETCH(QString, text);
    QFETCH(QString, said);
    QTemporaryDir runtimeDir, configDir;
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", configDir.path().toLocal8Bit());
    RecordingMessageBox messages;
    const PortPair ports = FreePortPair();
    TalkEndpoint endpoint;
    endpoint.bindAddress = QHostAddress(QHostAddress::LocalHost);
    endpoint.newFormPort = ports.newForm;
    endpoint.oldFormPort = ports.oldForm;
    auto app = std::make_unique<CTalkApp>(endpoint);
    app->trayAvailable = [] { return true; };
    QCOMPARE(app->InitInstance(QByteArray()), CTalkApp::StartResult::Running);
    app->Engine()->Settings().text_codepage = TextCodePage(page);

    // A conversation being placed: nobody is connected yet, which the bar says first.
    app->Engine()->Sessions().ProcessAddressText("bob@127.0.0.3", nullptr, 0);
    CMainFrame* frame = nullptr;
    QTRY_VERIFY([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if ((frame = qobject_cast<CMainFrame*>(top)))
                return frame->isVisible() && frame->LocalView();
        }
        return false;
    }());
    frame->resize(900, 400);
    CInputEdit* edit = frame->LocalView()->Text();
    edit->setFocus();
    if (typed) {
        for (const QChar character : text)
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key(character.toUpper().unicode()),
                                QString(character), Qt::NoModifier);
    } else {
        QGuiApplication::clipboard()->setText(text);
        edit->Paste();
    }
    auto* message = frame->statusBar()->findChild<QLabel*>(QStringLiteral("message"));
    QVERIFY(message);
    if (said.isEmpty())
        QVERIFY2(!message->text().contains(QStringLiteral("cannot be sent")),
                 qPrintable(message->text()));
    else
        QCOMPARE(message->text(), said);

    app->OnCommand(ID_APP_EXIT);
    QTRY_VERIFY(app->HasShutDown());
}

QTEST_MAIN(StatusBarTest)
#include "tst_statusbar.moc"

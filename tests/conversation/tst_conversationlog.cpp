// The conversation log: its bytes, its date line, which panes it takes, and its failures.
#include "conversationfixture.h"

#include "conversation/conversationlog.h"
#include "conversation/widgetsavefiledialog.h"
#include "support/recordingmessagebox.h"
#include "talk/textencoder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Answers the save-file dialog as a user would, and remembers what it was asked.
class AnsweringDialog final : public SaveFileDialog {
public:
    // Counts the call and copies both arguments before answering, so a test can check afterwards
    // whether the dialog was reached at all and with which owner and request.
    std::optional<QString> AskSaveFileName(QWidget* owner, const Request& request) override {
        ++asked;
        this->owner = owner;
        this->request = request;
        return answer;
    }
    // Left empty it stands for the user cancelling, which is the default. A test stores a path to
    // accept, and reset() goes back to cancelling.
    std::optional<QString> answer;
    int asked = 0;
    QWidget* owner = nullptr;
    Request request;
};

// An evening hour with odd seconds: 21:05:42 has to come out as 09:05PM, since 21 - 12 = 9 and the
// seconds are dropped.
const QDateTime kSaved(QDate(2026, 12, 17), QTime(21, 5, 42));

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    // The marker can't be mistaken for a log or for an empty file, so a file that was never
    // written fails the comparison with a telling value.
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

} // namespace

// Lets the enum travel inside a QVariant, which is how QTest stores column values and QFETCH gets
// them back. The macro has to stand outside the unnamed namespace and before the first use.
Q_DECLARE_METATYPE(TextCodePage)

class ConversationLogTest : public QObject {
    Q_OBJECT
private slots:
    void dateFormat_data();
    void dateFormat();
    void twoRemotePartiesByteForByte();
    void localPaneAloneWithEmptyText();
    void longHeaderIsCut();
    void headerIsCutByCharacters();
    void codePages_data();
    void codePages();
    void existingFileIsReplaced();
    void cancelWritesNothing();
    void withoutLocalPaneNothingIsAsked();
    void unwritableLocation_data();
    void unwritableLocation();
    void dialogFilters();
    void dialogStartsInDocumentsThenInTheFolderLastUsed();
};

void ConversationLogTest::dateFormat_data() {
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QByteArray>("formatted");
    QTest::newRow("evening") << kSaved << QByteArray("Thursday, December 17 at 09:05PM");
    // Hour 0 is written as 12AM, and the day keeps its leading zero: 1 January becomes January 01.
    QTest::newRow("just after midnight")
        << QDateTime(QDate(2027, 1, 1), QTime(0, 7)) << QByteArray("Friday, January 01 at 12:07AM");
    // Noon keeps the 12 and turns to PM; plain subtraction of 12 would give 00:00PM.
    QTest::newRow("noon") << QDateTime(QDate(2026, 6, 14), QTime(12, 0))
                          << QByteArray("Sunday, June 14 at 12:00PM");
    // Seconds are cut, not rounded: 09:59:59 stays 09:59 and does not become 10:00.
    QTest::newRow("morning") << QDateTime(QDate(2026, 9, 30), QTime(9, 59, 59))
                             << QByteArray("Wednesday, September 30 at 09:59AM");
    QTest::newRow("last minute of the day") << QDateTime(QDate(2026, 2, 28), QTime(23, 59))
                                            << QByteArray("Saturday, February 28 at 11:59PM");
}

void ConversationLogTest::dateFormat() {
    QFETCH(QDateTime, when);
    QFETCH(QByteArray, formatted);
    QCOMPARE(ConversationLog::FormatDate(when), formatted);
}

void ConversationLogTest::twoRemotePartiesByteForByte() {
    ConversationFixture fixture;
    CParty& shown = fixture.AddParty(false, "bob");
    CParty& closed = fixture.AddParty(false, "carl");
    fixture.AddParty(false, "dora"); // no pane yet
    CPartyView* local = fixture.MakeLocalPane();
    fixture.GivePane(shown);
    CPartyView* closing = fixture.GivePane(closed);
    local->AppendRun("hello\r\nthere");
    shown.Pane()->SetHeaderText(QStringLiteral("Talking to bob@10.0.0.9"));
    shown.Pane()->AppendRun("hi back\r\n");
    closed.Pane()->SetHeaderText(QStringLiteral("Talking to carl@10.0.0.8"));
    closed.Pane()->AppendRun("bye");
    closing->CloseView();
    QTemporaryDir dir;
    AnsweringDialog dialog;
    dialog.answer = dir.filePath(QStringLiteral("log.txt"));
    RecordingMessageBox messages;

    ConversationLog::Save(
        dialog, &fixture.host.clientView, [] { return kSaved; }, local, &fixture.session);

    QCOMPARE(dialog.asked, 1);
    QCOMPARE(dialog.owner, &fixture.host.clientView);
    QCOMPARE(dialog.request.defaultExtension, QStringLiteral(".txt"));
    QCOMPARE(dialog.request.filter,
             QStringLiteral("Text Files (*.txt)|*.txt|All Files (*.*)|*.*||"));
    QVERIFY(dialog.request.confirmOverwrite);
    QVERIFY(messages.shown.isEmpty());
    const QByteArray expected = "***Kestrova! Conversation Log ***\r\nDate: "
                                "Thursday, December 17 at 09:05PM"
                                "\r\n\r\n"
                                "Window with [You are alice@10.0.0.5]\r\n\r\n"
                                "hello\r\nthere"
                                "\r\n\r\n"
                                "Window with [Talking to bob@10.0.0.9]\r\n\r\n"
                                "hi back\r\n";
    QCOMPARE(ReadFile(*dialog.answer), expected);
    QCOMPARE(QByteArray("***Kestrova! Conversation Log ***\r\nDate: ").size(), 41);
}

void ConversationLogTest::localPaneAloneWithEmptyText() {
    ConversationFixture fixture;
    CPartyView* local = fixture.MakeLocalPane();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("alone.txt"));

    // Goes straight to the two steps behind a save, collecting the sections and writing them, so
    // no dialog is needed. A pane without text still gets its header line and the blank line after
    // it.
    QVERIFY(ConversationLog::WriteFile(path, kSaved,
                                       ConversationLog::CollectSections(*local, &fixture.session)));

    QCOMPARE(ReadFile(path), QByteArray("***Kestrova! Conversation Log ***\r\nDate: "
                                        "Thursday, December 17 at 09:05PM\r\n\r\n"
                                        "Window with [You are alice@10.0.0.5]\r\n\r\n"));
}

void ConversationLogTest::longHeaderIsCut() {
    ConversationFixture fixture;
    CParty& party = fixture.AddParty(false);
    CPartyView* local = fixture.MakeLocalPane();
    fixture.GivePane(party);
    const QString header = QString(1000, QLatin1Char('a')) + QString(500, QLatin1Char('b'));
    party.Pane()->SetHeaderText(header);
    const QByteArray text(5000, 't');
    party.Pane()->AppendRun(text);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.txt"));

    QVERIFY(ConversationLog::WriteFile(path, kSaved,
                                       ConversationLog::CollectSections(*local, &fixture.session)));

    const QByteArray written = ReadFile(path);
    const QByteArray section =
        "\r\n\r\nWindow with [" + QByteArray(1000, 'a') + QByteArray(24, 'b') + "]\r\n\r\n" + text;
    QVERIFY(written.endsWith(section));
    QVERIFY(!written.contains(QByteArray(25, 'b')));
}

void ConversationLogTest::headerIsCutByCharacters() {
    ConversationFixture fixture;
    CParty& party = fixture.AddParty(false);
    CPartyView* local = fixture.MakeLocalPane();
    fixture.GivePane(party);
    party.Pane()->SetHeaderText(QString(1030, QChar(0x00e9)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.txt"));

    QVERIFY(ConversationLog::WriteFile(path, kSaved,
                                       ConversationLog::CollectSections(*local, &fixture.session)));

    QVERIFY(ReadFile(path).endsWith("Window with [" + QByteArray("\xc3\xa9").repeated(1024) +
                                    "]\r\n\r\n"));
}

void ConversationLogTest::codePages_data() {
    QTest::addColumn<TextCodePage>("page");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("written");
    QString windows1252;
    QByteArray everyByte;
    // Gathers the byte values 1 to 255 except CR and LF, 253 in all. Those two are line breaks
    // rather than characters, and the byte-for-byte test covers them.
    for (int code = 1; code < 256; ++code) {
        if (code == '\r' || code == '\n')
            continue;
        // The character comes from the encoder's own decoding, so the Western row is a round trip:
        // a byte turned into a character must be written as that same byte.
        windows1252.append(QChar(char16_t(TextEncoder::FromWindows1252(uint8_t(code)))));
        everyByte.append(char(code));
    }
    const QString beyond = QStringLiteral("\u0142\u4e2d\U0001F600");
    QTest::newRow("UTF-8") << TextCodePage::Utf8 << windows1252 + beyond
                           << (windows1252 + beyond).toUtf8();
    // One question mark stands for one character, not for one UTF-16 unit: the three characters
    // added take four units in the QString, as the last is a surrogate pair.
    QTest::newRow("Western") << TextCodePage::Western << windows1252 + beyond << everyByte + "???";
}

void ConversationLogTest::codePages() {
    QFETCH(TextCodePage, page);
    QFETCH(QString, text);
    QFETCH(QByteArray, written);
    ConversationFixture fixture;
    CParty& party = fixture.AddParty(false);
    CPartyView* local = fixture.MakeLocalPane();
    fixture.GivePane(party);
    // The party connection hands the panes UTF-8.
    local->AppendRun(text.toUtf8());
    party.Pane()->SetHeaderText(QStringLiteral("Talking to j\u00f6rg@10.0.0.9"));
    party.Pane()->AppendRun(text.toUtf8());
    QTemporaryDir dir;
    AnsweringDialog dialog;
    dialog.answer = dir.filePath(QStringLiteral("log.txt"));

    ConversationLog::Save(
        dialog, &fixture.host.clientView, [] { return kSaved; }, local, &fixture.session, page);

    const QByteArray header =
        page == TextCodePage::Western ? QByteArray("j\xf6rg") : QByteArray("j\xc3\xb6rg");
    QCOMPARE(ReadFile(*dialog.answer), "***Kestrova! Conversation Log ***\r\nDate: "
                                       "Thursday, December 17 at 09:05PM\r\n\r\n"
                                       "Window with [You are alice@10.0.0.5]\r\n\r\n" +
                                           written + "\r\n\r\nWindow with [Talking to " + header +
                                           "@10.0.0.9]\r\n\r\n" + written);
}

void ConversationLogTest::existingFileIsReplaced() {
    ConversationFixture fixture;
    CPartyView* local = fixture.MakeLocalPane();
    local->AppendRun("short");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.txt"));
    {
        // The inner block closes the old file, which flushes it to disk before Save opens the same
        // path.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Much longer than the new log, so writing over the start without truncating would leave a
        // tail of o's behind.
        old.write(QByteArray(100000, 'o'));
    }
    AnsweringDialog dialog;
    dialog.answer = path;

    ConversationLog::Save(
        dialog, nullptr, [] { return kSaved; }, local, &fixture.session);

    const QByteArray written = ReadFile(path);
    QVERIFY(written.endsWith("]\r\n\r\nshort"));
    QVERIFY(!written.contains("oooo"));
}

void ConversationLogTest::cancelWritesNothing() {
    ConversationFixture fixture;
    CPartyView* local = fixture.MakeLocalPane();
    AnsweringDialog dialog;
    RecordingMessageBox messages;
    // The time is asked for only once a file has been chosen, so a cancelled save must leave this
    // false.
    bool clockRead = false;

    ConversationLog::Save(
        dialog, nullptr,
        [&clockRead] {
            clockRead = true;
            return kSaved;
        },
        local, &fixture.session);

    QCOMPARE(dialog.asked, 1);
    QVERIFY(!clockRead);
    QVERIFY(messages.shown.isEmpty());
}

void ConversationLogTest::withoutLocalPaneNothingIsAsked() {
    ConversationFixture fixture;
    AnsweringDialog dialog;
    // With a path ready, only the missing local pane can stop the save, and it has to do so before
    // the dialog is asked.
    dialog.answer = QStringLiteral("/tmp/never-written.txt");
    ConversationLog::Save(
        dialog, nullptr, [] { return kSaved; }, nullptr, &fixture.session);
    QCOMPARE(dialog.asked, 0);
}

// The rows fail at different points: the first two paths can't be opened as a file for writing,
// while /dev/full accepts the open and refuses the data.
void ConversationLogTest::unwritableLocation_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("no such directory") << "/nonexistent-kestrova-dir/log.txt";
    QTest::newRow("a directory") << "/tmp";
    // The device exists on some systems only, so the row is added where it can be run.
    if (QFile::exists(QStringLiteral("/dev/full")))
        QTest::newRow("a full disk") << "/dev/full";
}

void ConversationLogTest::unwritableLocation() {
    QFETCH(QString, path);
    ConversationFixture fixture;
    CPartyView* local = fixture.MakeLocalPane();
    // A large text, so that a failing device is met with a real amount of data and not just a few
    // buffered bytes.
    local->AppendRun(QByteArray(70000, 'x'));
    AnsweringDialog dialog;
    dialog.answer = path;
    RecordingMessageBox messages;

    ConversationLog::Save(
        dialog, nullptr, [] { return kSaved; }, local, &fixture.session);

    // Exactly one message, and the same wording whether opening or writing failed.
    QCOMPARE(messages.shown,
             QStringList{QStringLiteral("Unable to open the given file for saving!")});
    // The conversation is as it was.
    QCOMPARE(local->TextBytes(), QByteArray(70000, 'x'));
}

void ConversationLogTest::dialogFilters() {
    const QStringList filters =
        WidgetSaveFileDialog::NameFilters(ConversationLog::FileRequest().filter);
#ifdef Q_OS_WIN
    // The bar-separated filter is split into Qt's list form. Windows keeps the *.* pattern;
    // elsewhere it would hide names without a dot, so it becomes a single star.
    QCOMPARE(filters, QStringList({"Text Files (*.txt)", "All Files (*.*)"}));
#else
    QCOMPARE(filters, QStringList({"Text Files (*.txt)", "All Files (*)"}));
#endif
}

// The folder last used outlives a single Save call and is shared by the tests of this run, so the
// test first brings it into a known state and then checks the two cases in order.
void ConversationLogTest::dialogStartsInDocumentsThenInTheFolderLastUsed() {
    // The working directory is somewhere else altogether.
    QTemporaryDir home, elsewhere, chosen;
    QDir(home.path()).mkpath(QStringLiteral("Documents"));
    qputenv("HOME", home.path().toLocal8Bit());
    // On Unix desktops QStandardPaths looks here for user directory settings. An empty place makes
    // it fall back to Documents under HOME, which the comparison below confirms.
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toLocal8Bit());
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QCOMPARE(documents, home.filePath(QStringLiteral("Documents")));

    ConversationFixture fixture;
    CPartyView* local = fixture.MakeLocalPane();
    AnsweringDialog dialog;
    // Nothing saved yet in this run, or the folder last used has gone since: the documents.
    {
        // The folder is deleted at the end of the block, after Save has used it, which leaves the
        // remembered folder pointing at nothing.
        QTemporaryDir gone;
        dialog.answer = gone.filePath(QStringLiteral("talk.txt"));
        ConversationLog::Save(dialog, nullptr, {}, local, &fixture.session);
    }
    dialog.answer.reset();
    // The cancelled save is made only to capture the request, whose starting folder is what
    // matters.
    ConversationLog::Save(dialog, nullptr, {}, local, &fixture.session);
    QCOMPARE(dialog.request.initialDirectory, documents);

    dialog.answer = chosen.filePath(QStringLiteral("talk.txt"));
    ConversationLog::Save(dialog, nullptr, {}, local, &fixture.session);
    // The second call is the one checked: the first request was built before its answer was known,
    // so it still named the old folder.
    ConversationLog::Save(dialog, nullptr, {}, local, &fixture.session);
    QCOMPARE(dialog.request.initialDirectory, chosen.path());

    // The real dialog opens there.
    bool looked = false;
    // Queued before the dialog opens because AskSaveFileName blocks in a modal loop; the timer
    // fires inside that loop, looks at the dialog and rejects it so that the call can return.
    QTimer::singleShot(0, [&] {
        auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(files);
        // Canonical paths are compared because the temporary directory may be reached through a
        // symbolic link.
        QCOMPARE(QDir(files->directory()).canonicalPath(), QDir(chosen.path()).canonicalPath());
        looked = true;
        files->reject();
    });
    WidgetSaveFileDialog real;
    QVERIFY(!real.AskSaveFileName(nullptr, ConversationLog::FileRequest()));
    // Without this the test would pass even if the timer never got to inspect the dialog.
    QVERIFY(looked);
}

QTEST_MAIN(ConversationLogTest)
#include "tst_conversationlog.moc"

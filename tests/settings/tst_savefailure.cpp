// A settings file that cannot be written: a small filesystem of the test's own, mounted in a
// mount namespace of its own (root only), that is full or read-only. The previous file stays
// whole; the user hears why, in a box when the Options sheet closes with OK, on stderr at exit.
#include "app/talkapp.h"
#include "options/setuppropertysheet.h"
#include "options/setupuserproperty.h"
#include "res/resource.h"
#include "settings/profile.h"
#include "settings/settingsstore.h"
#include "support/recordingmessagebox.h"
#include "support/udpprobe.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Everything that goes to stderr while it exists.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        saved = ::dup(2);
        file = std::make_unique<QTemporaryFile>();
        if (file->open())
            ::dup2(file->handle(), 2);
    }
    QByteArray Finish() {
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        file->seek(0);
        return file->readAll();
    }

private:
    int saved = -1;
    std::unique_ptr<QTemporaryFile> file;
};

} // namespace

class SaveFailureTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void failedSaveKeepsTheOldFile_data();
    void failedSaveKeepsTheOldFile();
    void optionsOkSaysSoAndExitTriesAgain_data();
    void optionsOkSaysSoAndExitTriesAgain();

private:
    // Makes the mounted filesystem full (what is written from now on finds no space) or
    // read-only.
    void Fill();
    void MakeReadOnly();
    void Free();

    std::unique_ptr<QTemporaryDir> base;
    QString mountPoint;
    bool mounted = false;
};

void SaveFailureTest::initTestCase() {
    if (::geteuid() != 0)
        QSKIP("mounting a small filesystem needs root (CI runs as root)");
    // Mounts made here stay inside this process.
    QVERIFY(::unshare(CLONE_NEWNS) == 0);
    QVERIFY(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0);
}

void SaveFailureTest::init() {
    base = std::make_unique<QTemporaryDir>();
    mountPoint = base->filePath("config");
    QVERIFY(QDir().mkpath(mountPoint));
    QVERIFY2(::mount("kestrova-test", QFile::encodeName(mountPoint).constData(), "tmpfs", 0,
                     "size=512k,mode=0700") == 0,
             strerror(errno));
    mounted = true;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(mountPoint));
}

void SaveFailureTest::cleanup() {
    if (mounted)
        ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
    mounted = false;
    base.reset();
}

void SaveFailureTest::Fill() {
    QFile filler(mountPoint + "/filler");
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) {
    }
    while (filler.write("f", 1) == 1) {
    }
    // A new file finds no page free.
    QFile probe(mountPoint + "/probe");
    QVERIFY(probe.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QVERIFY(probe.write("x", 1) != 1);
    probe.close();
    QVERIFY(probe.remove());
}

void SaveFailureTest::MakeReadOnly() {
    QVERIFY2(::mount(nullptr, QFile::encodeName(mountPoint).constData(), nullptr,
                     MS_REMOUNT | MS_RDONLY, nullptr) == 0,
             strerror(errno));
}

void SaveFailureTest::Free() {
    QVERIFY(QFile::remove(mountPoint + "/filler"));
}

void SaveFailureTest::failedSaveKeepsTheOldFile_data() {
    QTest::addColumn<bool>("full"); // else read-only
    QTest::addColumn<QString>("reason");
    QTest::newRow("full disk") << true << "No space left on device";
    // Qt's own words: it looks at the file before it writes anything.
    QTest::newRow("read-only filesystem") << false << "Existing file %1 is not writable";
}

void SaveFailureTest::failedSaveKeepsTheOldFile() {
    QFETCH(bool, full);
    QFETCH(QString, reason);
    reason = reason.arg(Profile::DefaultPath());
    RecordingMessageBox messages;
    Settings old;
    old.defaultuser = QStringLiteral("old");
    old.webdial_addr = QStringLiteral("ftp.example.org");
    QVERIFY(SaveSettings(old));
    const QByteArray before = ReadAll(Profile::DefaultPath());
    QVERIFY(before.contains("ftp.example.org"));
    if (full)
        Fill();
    else
        MakeReadOnly();

    Settings changed = old;
    changed.defaultuser = QStringLiteral("new");
    QString error;
    QVERIFY(!SaveSettings(changed, &error));
    QCOMPARE(error, reason);
    QCOMPARE(SaveFailureText(error),
             QStringLiteral("Your settings could not be saved (") + reason + QStringLiteral(")."));
    QCOMPARE(ReadAll(Profile::DefaultPath()), before);
    // No temporary file is left beside it.
    QCOMPARE(QDir(Profile::DefaultDirectory()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QFileInfo(Profile::DefaultPath()).fileName()});
    QVERIFY(messages.shown.isEmpty());
}

void SaveFailureTest::optionsOkSaysSoAndExitTriesAgain_data() {
    QTest::addColumn<bool>("freedBeforeExit");
    QTest::newRow("space again at exit") << true;
    QTest::newRow("still full at exit") << false;
}

void SaveFailureTest::optionsOkSaysSoAndExitTriesAgain() {
    QFETCH(bool, freedBeforeExit);
    QTemporaryDir runtimeDir;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    Settings old;
    old.defaultuser = QStringLiteral("old");
    QVERIFY(SaveSettings(old));
    const QByteArray before = ReadAll(Profile::DefaultPath());

    RecordingMessageBox messages;
    TalkEndpoint endpoint;
    endpoint.bindAddress = QHostAddress(QHostAddress::LocalHost);
    endpoint.newFormPort = FreeUdpPort();
    endpoint.oldFormPort = FreeUdpPort();
    auto app = std::make_unique<CTalkApp>(endpoint);
    QCOMPARE(app->InitInstance(QByteArray()), CTalkApp::StartResult::Running);
    QCOMPARE(app->settings.defaultuser, QStringLiteral("old"));
    Fill();

    app->OnCommand(ID_OPTIONS);
    SetupPropertySheet* sheet = app->OptionsSheet();
    QVERIFY(sheet);
    QCoreApplication::processEvents();
    auto* name = sheet->UserPage()->findChild<QLineEdit*>(QString::number(IDC_SETUP_USER_SET_NAME));
    QVERIFY(name);
    name->setText(QStringLiteral("carol"));
    auto* ok = sheet->findChild<QPushButton*>(QString::number(IDC_DIALOG_OK));
    QVERIFY(ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!app->OptionsSheet(), 10000);
    QCOMPARE(messages.shown,
             QStringList{QStringLiteral("Your settings could not be saved (No space left on "
                                        "device).")});
    // In effect for this run; the file is as it was.
    QCOMPARE(app->settings.defaultuser, QStringLiteral("carol"));
    QCOMPARE(ReadAll(Profile::DefaultPath()), before);

    if (freedBeforeExit)
        Free();
    StderrCapture capture;
    app->Shutdown();
    const QByteArray said = capture.Finish();
    QCOMPARE(messages.shown.size(), 1); // nothing more on screen
    if (freedBeforeExit) {
        QVERIFY2(!said.contains("could not be saved"), said.constData());
        Settings saved;
        LoadSettings(saved);
        QCOMPARE(saved.defaultuser, QStringLiteral("carol"));
    } else {
        QCOMPARE(said.count('\n'), 1);
        QVERIFY2(said.contains("Your settings could not be saved (No space left on device).\n"),
                 said.constData());
        QCOMPARE(ReadAll(Profile::DefaultPath()), before);
    }
    app.reset();
}

QTEST_MAIN(SaveFailureTest)
#include "tst_savefailure.moc"

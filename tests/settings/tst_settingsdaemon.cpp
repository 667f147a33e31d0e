#include "platform/localidentity.h"
#include "settings/profile.h"
#include "support/programenvironment.h"
#include "support/udpprobe.h"
#include "talk/talkmessages.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <csignal>
#include <cstring>
#include <memory>
#include <sys/stat.h>

// The real program, started against a settings file prepared beforehand: its daemon answers
// as the file says, whatever else the file holds, and it writes the file back at shutdown.
namespace {

const QByteArray kKey = "[HKEY_CURRENT_USER\\Software\\Veskaro's Software\\Kestrova!\\";
const QByteArray kSetName = "sdtester";

QByteArray Request(uint8_t type, const UdpProbe& replyTo, const QByteArray& name, uint32_t id) {
    CTL_MSG r;
    r.vers = 1;
    r.type = type;
    r.id_num = id;
    r.addr.family = AF_INET_FAMILY;
    r.addr.port = 40000;
    r.addr.address = replyTo.Address().toIPv4Address();
    r.ctl_addr.family = AF_INET_FAMILY;
    r.ctl_addr.port = replyTo.Port();
    r.ctl_addr.address = r.addr.address;
    r.pid = 4242;
    SetField(r.l_name, "caller");
    SetField(r.r_name, name);
    return RequestBytes(r);
}

// allowAny and allowBoth are the hex digits put after "dword:". The comment line and my_note are
// there to see what a rewrite by the program drops and what it keeps.
QByteArray UserSetting(const char* allowAny, const char* allowBoth,
                       const QByteArray& name = kSetName) {
    return kKey + "UserSetting]\r\n; set by hand\r\n\"defaultuser\"=\"" + name +
           "\"\r\n\"allow_any_username\"=dword:" + allowAny +
           "\r\n\"allow_both_username\"=dword:" + allowBoth + "\r\n\"my_note\"=\"kept\"\r\n";
}

} // namespace

class SettingsDaemonTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void calledNameFollowsTheFile_data();
    void calledNameFollowsTheFile();
    void badFileStillStarts_data();
    void badFileStillStarts();

private:
    QString SettingsPath() const;
    void WriteSettings(const QByteArray& text);
    bool StartDaemon();
    // The answer to an ANNOUNCE, or -1 when none came before the reply to a later LOOK_UP.
    int AnnounceAnswer(const QByteArray& name);
    void StopDaemon();

    std::unique_ptr<QTemporaryDir> config;
    std::unique_ptr<QTemporaryDir> runtime;
    std::unique_ptr<QProcess> daemon;
    std::unique_ptr<UdpProbe> probe;
    quint16 port = 0;
    // Start-up polls use id 0, so numbering starts at 1. AnnounceAnswer takes two ids per call and
    // tells the replies apart by type, not by id.
    uint32_t nextId = 1;
};

void SettingsDaemonTest::init() {
    config = std::make_unique<QTemporaryDir>();
    runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(config->isValid() && runtime->isValid());
    probe = std::make_unique<UdpProbe>();
    QVERIFY(probe->IsBound());
}

// Runs after failed rows too, where StopDaemon may not have been reached.
void SettingsDaemonTest::cleanup() {
    if (daemon && daemon->state() != QProcess::NotRunning) {
        daemon->kill();
        daemon->waitForFinished(30000);
    }
    daemon.reset();
}

QString SettingsDaemonTest::SettingsPath() const {
    return config->path() + "/Veskaro's Software/Kestrova!.reg";
}

// A failed check here leaves only this helper, not the calling test.
void SettingsDaemonTest::WriteSettings(const QByteArray& text) {
    QVERIFY(QDir().mkpath(config->path() + "/Veskaro's Software"));
    QFile file(SettingsPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), text.size());
}

// Takes a new port for each start and polls it with look-ups. Gives false when the process does
// not start, exits while being polled, or stays silent for 300 attempts.
bool SettingsDaemonTest::StartDaemon() {
    port = FreeUdpPort();
    daemon = std::make_unique<QProcess>();
    daemon->setProcessEnvironment(
        ProgramEnvironment(runtime->path(), config->path(), port, FreeUdpPort()));
    daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon->start(ProgramBinary());
    if (!daemon->waitForStarted(30000))
        return false;
    // Up once it answers a look-up; start-up under the sanitizers takes a while.
    for (int attempt = 0; attempt < 300; ++attempt) {
        probe->Send(Request(LOOK_UP, *probe, "nobody-zz", 0), QHostAddress::LocalHost, port);
        if (const auto reply = probe->Receive(200)) {
            // Several look-ups may have been sent before the first reply. Their late replies must
            // be drained, or AnnounceAnswer would take one for the reply to its own look-up and
            // return -1 too early.
            while (probe->Receive(50)) {
            }
            return true;
        }
        if (daemon->state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

// The look-up sent right behind the ANNOUNCE works as a fence: its reply proves that the ANNOUNCE
// got none, without waiting for a timeout.
int SettingsDaemonTest::AnnounceAnswer(const QByteArray& name) {
    const uint32_t announceId = nextId++;
    probe->Send(Request(ANNOUNCE, *probe, name, announceId), QHostAddress::LocalHost, port);
    // The daemon answers in order: a reply to the ANNOUNCE comes before that to the LOOK_UP.
    probe->Send(Request(LOOK_UP, *probe, "nobody-zz", nextId++), QHostAddress::LocalHost, port);
    int answer = -1;
    while (const auto reply = probe->Receive(30000)) {
        if (reply->data.size() != kCtlResponseSize)
            continue;
        const CTL_RESPONSE response = ResponseFromBytes(reply->data);
        if (response.type == LOOK_UP)
            return answer;
        if (response.type == ANNOUNCE)
            answer = response.answer;
    }
    return -2; // no reply to the look-up either
}

// The checks leave only this function when they fail, so callers ask currentTestFailed before they
// read the saved file.
void SettingsDaemonTest::StopDaemon() {
    ::kill(pid_t(daemon->processId()), SIGTERM);
    QVERIFY(daemon->waitForFinished(60000));
    QCOMPARE(daemon->exitStatus(), QProcess::NormalExit);
    QCOMPARE(daemon->exitCode(), 0);
}

void SettingsDaemonTest::calledNameFollowsTheFile_data() {
    QTest::addColumn<QByteArray>("allowAny");
    QTest::addColumn<QByteArray>("allowBoth");
    QTest::addColumn<QByteArray>("calledName");
    QTest::addColumn<int>("answer"); // -1: no reply, the program rings
    const QByteArray login = LocalIdentity::ReadAccountName().value_or("").toLatin1();
    // With a login name equal to the set name, the two "both not allowed" rows would expect
    // opposite answers for the same call.
    QVERIFY(login != kSetName);
    QTest::newRow("both allowed: the set name rings")
        << QByteArray("00000000") << QByteArray("00000001") << kSetName << -1;
    QTest::newRow("both not allowed: the set name is not here")
        << QByteArray("00000000") << QByteArray("00000000") << kSetName << int(NOT_HERE);
    QTest::newRow("both not allowed: the login name rings")
        << QByteArray("00000000") << QByteArray("00000000") << login << -1;
    QTest::newRow("any name allowed")
        << QByteArray("00000001") << QByteArray("00000000") << QByteArray("whoever") << -1;
    QTest::newRow("another name is not here") << QByteArray("00000000") << QByteArray("00000001")
                                              << QByteArray("stranger") << int(NOT_HERE);
}

void SettingsDaemonTest::calledNameFollowsTheFile() {
    QFETCH(QByteArray, allowAny);
    QFETCH(QByteArray, allowBoth);
    QFETCH(QByteArray, calledName);
    QFETCH(int, answer);
    WriteSettings("REGEDIT4\r\n\r\n" + UserSetting(allowAny, allowBoth));
    QVERIFY2(StartDaemon(), "the program did not come up");
    QCOMPARE(AnnounceAnswer(calledName), answer);
    StopDaemon();
    if (QTest::currentTestFailed())
        return;

    // Saved at shutdown: every value now, the hand-made one and the file's own still there.
    QFile file(SettingsPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    Profile profile;
    profile.Parse(saved);
    // The input held only UserSetting, so these two sections can only come from the program's own
    // save.
    QVERIFY(profile.Find("ServerSetting", "sound_play"));
    QVERIFY(profile.Find("SessionSetting", "SpeedDialCount"));
    QCOMPARE(profile.GetProfileString("UserSetting", "defaultuser"), QString(kSetName));
    // The default of -1 keeps a missing value from passing as 0 or 1.
    QCOMPARE(profile.GetProfileInt("UserSetting", "allow_both_username", -1),
             allowBoth.toInt(nullptr, 16));
    QCOMPARE(profile.GetProfileString("UserSetting", "my_note"), QString("kept"));
    QVERIFY(!saved.contains("; set by hand"));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(SettingsPath()).constData(), &info), 0);
    // The test created the file with ordinary permissions, so 0600 must come from the save.
    QCOMPARE(int(info.st_mode & 07777), 0600);
}

void SettingsDaemonTest::badFileStillStarts_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("calledName");
    QTest::addColumn<int>("answer");
    const QByteArray good = UserSetting("00000000", "00000001");
    // 256 << 10 is 262144 bytes, filled with different content on every run.
    QByteArray random(256 << 10, '\0');
    for (char& c : random)
        c = char(QRandomGenerator::global()->generate());
    QTest::newRow("random bytes: defaults") << random << kSetName << int(NOT_HERE);
    // The newline ends whatever line the random bytes left open, so the section header starts on a
    // line of its own.
    QTest::newRow("random bytes, then good lines") << random + "\n" + good << kSetName << -1;
    QTest::newRow("huge line") << QByteArray(16 << 20, 'x') + "\r\n" + good << kSetName << -1;
    QTest::newRow("several-megabyte value")
        << good + kKey + "SessionSetting]\r\n\"SessionList\"=\"" + QByteArray(8 << 20, 'h') +
               "\"\r\n"
        << kSetName << -1;
    // Without its closing quote the value is not taken, so the name stays unknown.
    QTest::newRow("unterminated string")
        << kKey + "UserSetting]\r\n\"defaultuser\"=\"" + kSetName + "\r\n"
        << kSetName << int(NOT_HERE);
    // Without the closing bracket no section is opened and the well-formed line below it does not
    // count.
    QTest::newRow("unterminated section header")
        << kKey + "UserSetting\r\n\"defaultuser\"=\"" + kSetName + "\"\r\n"
        << kSetName << int(NOT_HERE);
    // Cuts just before allow_any_username and ends in the middle of a value name. The name is
    // already read by then, and allow_both_username falls back to its default, which lets the set
    // name ring.
    QTest::newRow("truncated") << good.left(good.indexOf("\"allow_any")) + "\"allow_both_user"
                               << kSetName << -1;
}

void SettingsDaemonTest::badFileStillStarts() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, calledName);
    QFETCH(int, answer);
    WriteSettings(file);
    QVERIFY2(StartDaemon(), "the program did not come up");
    QCOMPARE(AnnounceAnswer(calledName), answer);
    StopDaemon();
    if (QTest::currentTestFailed())
        return;
    Profile saved;
    QVERIFY(saved.Load(SettingsPath()));
    // Several rows hold no readable allow_both_username, so finding it shows that the save wrote a
    // complete file over the bad one.
    QVERIFY(saved.Find("UserSetting", "allow_both_username"));
}

QTEST_GUILESS_MAIN(SettingsDaemonTest)
#include "tst_settingsdaemon.moc"

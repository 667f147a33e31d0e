/*
 * Exercises the resolving of the local host's name and address, the cutting of login names, the
 * lock that keeps a second instance out, and the talk endpoint read from environment variables.
 * Most identity tests put lambdas in place of the host name and look-up calls, so their outcome
 * does not depend on the machine; one test runs the real look-up and fits its expectation to the
 * interfaces present. The lock tests point XDG_RUNTIME_DIR at a temporary directory, which keeps
 * them apart from an instance already running.
 */
#include "platform/hostlookup.h"
#include "platform/localidentity.h"
#include "platform/singleinstancelock.h"
#include "platform/talkendpoint.h"
#include "res/resource.h"
#include "res/strings.h"
#include "support/interfaceaddresses.h"
#include "support/recordingmessagebox.h"

#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

class PlatformTest : public QObject {
    Q_OBJECT
private slots:
    void addressOverride_data();
    void addressOverride();
    void overrideStillNeedsTheRealLookUpFirst();
    void lookUpFailures_data();
    void lookUpFailures();
    void loginNameIsCutTo11_data();
    void loginNameIsCutTo11();
    void loopbackAnswerGivesWayToAnInterface_data();
    void loopbackAnswerGivesWayToAnInterface();
    void realHostAddressIsNotLoopbackWhenAnInterfaceExists();
    void instanceLockIsExclusive();
    void instanceLockDiesWithItsProcess();
    void endpointFromEnvironment();
};

namespace {

// The address is captured by value because the lambda lives on in the returned identity after this
// parameter is gone.
LocalIdentity FakeIdentity(QByteArray realAddress) {
    LocalIdentity identity;
    identity.readHostName = [] { return QByteArray("somehost"); };
    identity.lookUpHost = [realAddress](const QByteArray&) { return realAddress; };
    return identity;
}

} // namespace

void PlatformTest::addressOverride_data() {
    QTest::addColumn<QString>("override");
    QTest::addColumn<QString>("dotted");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("none") << QString() << "192.168.1.20" << QByteArray("\xc0\xa8\x01\x14", 4);
    // The explicit length matters: built from the literal alone, the array would end at the first
    // zero byte and hold only 0x0a.
    QTest::newRow("10.0.0.5") << "10.0.0.5"
                              << "10.0.0.5" << QByteArray("\x0a\x00\x00\x05", 4);
    // An override that does not parse is still kept as the dotted text, while the address becomes
    // four 0xff bytes. The refresh succeeds all the same and shows no message.
    QTest::newRow("does not parse") << "not-an-address"
                                    << "not-an-address" << QByteArray("\xff\xff\xff\xff", 4);
    QTest::newRow("out of range") << "10.0.0.256"
                                  << "10.0.0.256" << QByteArray("\xff\xff\xff\xff", 4);
}

void PlatformTest::addressOverride() {
    QFETCH(QString, override);
    QFETCH(QString, dotted);
    QFETCH(QByteArray, bytes);
    RecordingMessageBox messages;
    LocalIdentity identity = FakeIdentity(QByteArray("\xc0\xa8\x01\x14", 4));
    identity.addressOverride = override;
    QVERIFY(identity.RefreshIdentity());
    QCOMPARE(identity.dottedAddress, dotted);
    QCOMPARE(identity.address, bytes);
    QVERIFY(messages.shown.isEmpty());
}

void PlatformTest::overrideStillNeedsTheRealLookUpFirst() {
    RecordingMessageBox messages;
    // Counted by reference so that both refreshes below add to the same number; a second look-up
    // would make it 2.
    int lookUps = 0;
    LocalIdentity identity = FakeIdentity(QByteArray("\x01\x02\x03\x04", 4));
    identity.lookUpHost = [&lookUps](const QByteArray&) {
        ++lookUps;
        return QByteArray("\x01\x02\x03\x04", 4);
    };
    identity.addressOverride = QStringLiteral("10.0.0.5");
    QVERIFY(identity.RefreshIdentity());
    QVERIFY(identity.RefreshIdentity());
    QCOMPARE(lookUps, 1); // afterwards only the override is applied again
    QCOMPARE(identity.dottedAddress, QStringLiteral("10.0.0.5"));

    // Without a resolvable host name the override does not help.
    LocalIdentity unresolvable = FakeIdentity(QByteArray());
    // FakeIdentity wraps its argument as a successful answer, even an empty one, so a failed
    // look-up has to be put in by hand as an optional without a value.
    unresolvable.lookUpHost = [](const QByteArray&) { return std::optional<QByteArray>(); };
    unresolvable.addressOverride = QStringLiteral("10.0.0.5");
    QVERIFY(!unresolvable.RefreshIdentity());
    // The recorder has been there since the start of the test, so exactly one entry also shows
    // that the two successful refreshes above were silent.
    QCOMPARE(messages.shown, QStringList{LoadString(IDS_NO_HOST_ADDRESS)});
}

void PlatformTest::lookUpFailures_data() {
    QTest::addColumn<bool>("hostNameReadable");
    QTest::addColumn<int>("message");
    QTest::newRow("no host name") << false << IDS_NO_HOSTNAME;
    QTest::newRow("host name does not resolve") << true << IDS_NO_HOST_ADDRESS;
}

void PlatformTest::lookUpFailures() {
    QFETCH(bool, hostNameReadable);
    QFETCH(int, message);
    RecordingMessageBox messages;
    LocalIdentity identity;
    // Filled in beforehand so that the last check proves the failed refresh cleared it; an address
    // that started out empty would pass without showing anything.
    identity.address = QByteArray("\x01\x02\x03\x04", 4);
    identity.readHostName = [hostNameReadable]() -> std::optional<QByteArray> {
        if (!hostNameReadable)
            return std::nullopt;
        return QByteArray("nowhere");
    };
    // The look-up fails in both rows, yet the row without a host name expects only the host name
    // message, so that failure has to be reported first and end the refresh.
    identity.lookUpHost = [](const QByteArray&) { return std::optional<QByteArray>(); };
    QVERIFY(!identity.RefreshIdentity());
    QCOMPARE(messages.shown, QStringList{LoadString(message)});
    QVERIFY(identity.address.isEmpty()); // left without an address until a refresh succeeds
}

void PlatformTest::loginNameIsCutTo11_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("login");
    QTest::newRow("short") << "bob"
                           << "bob";
    // Eleven characters is the longest name that stays whole; the next row has twelve and loses
    // its final letter.
    QTest::newRow("11") << "abcdefghijk"
                        << "abcdefghijk";
    QTest::newRow("12") << "abcdefghijkl"
                        << "abcdefghijk";
    QTest::newRow("30") << QString(30, 'z') << QString(11, 'z');
}

void PlatformTest::loginNameIsCutTo11() {
    QFETCH(QString, account);
    QFETCH(QString, login);
    LocalIdentity identity;
    identity.SetLoginName(account);
    QCOMPARE(identity.loginName, login);
}

void PlatformTest::loopbackAnswerGivesWayToAnInterface_data() {
    QTest::addColumn<QByteArray>("resolved");  // empty: the name does not resolve
    QTest::addColumn<QByteArray>("interface"); // empty: no interface is up
    QTest::addColumn<QByteArray>("expected");  // empty: no address
    const QByteArray debian("\x7f\x00\x01\x01", 4), lan("\xc0\xa8\x01\x14", 4),
        wired("\x0a\x01\x02\x03", 4);
    QTest::newRow("127.0.1.1, an interface is up") << debian << wired << wired;
    QTest::newRow("127.0.0.1, an interface is up")
        << QByteArray("\x7f\x00\x00\x01", 4) << wired << wired;
    // With no interface to fall back to, the loopback answer is kept rather than turned into a
    // failure.
    QTest::newRow("127.0.1.1, only loopback") << debian << QByteArray() << debian;
    QTest::newRow("a real address stays") << lan << wired << lan;
    // An interface only replaces a loopback answer. It does not rescue a name that fails to
    // resolve, even though one is up here.
    QTest::newRow("does not resolve") << QByteArray() << wired << QByteArray();
}

void PlatformTest::loopbackAnswerGivesWayToAnInterface() {
    QFETCH(QByteArray, resolved);
    QFETCH(QByteArray, interface);
    QFETCH(QByteArray, expected);
    // Answering only to "somehost" checks that the name is passed through as given; with another
    // name the rows that expect an address would come out empty.
    const auto resolve = [&](const QByteArray& name) -> std::optional<QByteArray> {
        if (name != "somehost" || resolved.isEmpty())
            return std::nullopt;
        return resolved;
    };
    const auto firstInterface = [&]() -> std::optional<QByteArray> {
        if (interface.isEmpty())
            return std::nullopt;
        return interface;
    };
    const auto found = LocalIdentity::LookUpAvoidingLoopback("somehost", resolve, firstInterface);
    // A missing result is folded into an empty array, the form the rows use for no address.
    QCOMPARE(found.value_or(QByteArray()), expected);
}

void PlatformTest::realHostAddressIsNotLoopbackWhenAnInterfaceExists() {
    const auto hostName = LocalIdentity::DefaultHostName();
    QVERIFY(hostName && !hostName->isEmpty());
    // This plain look-up is the yardstick for the one below, so the test needs a machine whose own
    // host name resolves and fails otherwise.
    const auto resolved = LookUpHostAddress(*hostName);
    QVERIFY2(resolved, "the host name does not resolve on this machine");
    const auto address = LocalIdentity::DefaultLookUp(*hostName);
    QVERIFY(address);
    QCOMPARE(address->size(), 4);

    const QStringList interfaces = InterfaceAddresses();
    if (quint8(resolved->at(0)) != 127 || interfaces.isEmpty()) {
        // A real address, or nothing to fall back to (a namespace with only lo up): unchanged.
        QCOMPARE(DottedText(*address), DottedText(*resolved));
    } else {
        // Any interface address is accepted, since a machine can have several and the test does
        // not fix which one is picked.
        QVERIFY2(interfaces.contains(DottedText(*address)),
                 qPrintable(DottedText(*address) + " is not one of " + interfaces.join(' ')));
    }
}

void PlatformTest::instanceLockIsExclusive() {
    // Declared before the locks, so it is destroyed after them and the directory outlives the lock
    // file's use.
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QCOMPARE(SingleInstanceLock::LockPath(), runtime.path() + "/KestrovaMap");
    {
        SingleInstanceLock first;
        QVERIFY(!first.AnotherInstanceRuns());
        SingleInstanceLock second; // another open file: flock sees the first holder
        QVERIFY(second.AnotherInstanceRuns());
    }
    SingleInstanceLock afterwards;
    QVERIFY(!afterwards.AnotherInstanceRuns());
}

void PlatformTest::instanceLockDiesWithItsProcess() {
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    // The pipe lets the child report that it has tried for the lock, so the parent does not check
    // too early.
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Created after the fork, so the open file belongs to the child alone. One opened before
        // would be shared with the parent, and killing the child would not release it.
        SingleInstanceLock held;
        const char byte = held.AnotherInstanceRuns() ? 'n' : 'y';
        // After reporting, the child sleeps in pause with the lock still held, until the parent
        // kills it.
        [[maybe_unused]] auto n = ::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    // Blocks until the child has written its byte; 'y' means that the child found no other
    // instance.
    QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
    QCOMPARE(byte, 'y');
    {
        SingleInstanceLock whileAlive;
        QVERIFY(whileAlive.AnotherInstanceRuns());
    }
    // A crash: the kernel releases the lock with the process.
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Sending the signal does not wait for the child to end, but waitpid does. Without it this
    // check could run while the dying child still held the lock.
    SingleInstanceLock next;
    QVERIFY(!next.AnotherInstanceRuns());
    ::close(ready[0]);
    ::close(ready[1]);
}

void PlatformTest::endpointFromEnvironment() {
    // Cleared first, because values set in the shell that runs the tests would otherwise replace
    // the defaults checked here.
    qunsetenv("KESTROVA_TALK_ADDRESS");
    qunsetenv("KESTROVA_TALK_PORT");
    qunsetenv("KESTROVA_OTALK_PORT");
    TalkEndpoint defaults = TalkEndpoint::FromEnvironment();
    QCOMPARE(defaults.bindAddress, QHostAddress(QHostAddress::AnyIPv4));
    QCOMPARE(defaults.newFormPort, quint16(518));
    QCOMPARE(defaults.oldFormPort, quint16(517));
    // The any-address is good for listening but names no destination, so handing over uses
    // loopback instead. A specific bind address, as in the second half, is used as it stands.
    QCOMPARE(defaults.HandOverAddress(), QHostAddress(QHostAddress::LocalHost));

    qputenv("KESTROVA_TALK_ADDRESS", "127.0.0.2");
    qputenv("KESTROVA_TALK_PORT", "10518");
    // A port that is not a number falls back to its default of 517, without disturbing the valid
    // 10518 set beside it.
    qputenv("KESTROVA_OTALK_PORT", "nonsense");
    TalkEndpoint moved = TalkEndpoint::FromEnvironment();
    QCOMPARE(moved.bindAddress, QHostAddress(QStringLiteral("127.0.0.2")));
    QCOMPARE(moved.newFormPort, quint16(10518));
    QCOMPARE(moved.oldFormPort, quint16(517));
    QCOMPARE(moved.HandOverAddress(), QHostAddress(QStringLiteral("127.0.0.2")));
    // The environment belongs to the whole process, so the values are removed before anything else
    // can read them.
    qunsetenv("KESTROVA_TALK_ADDRESS");
    qunsetenv("KESTROVA_TALK_PORT");
    qunsetenv("KESTROVA_OTALK_PORT");
}

QTEST_GUILESS_MAIN(PlatformTest)
#include "tst_platform.moc"

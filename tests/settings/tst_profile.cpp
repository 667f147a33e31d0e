/*
 * Tests how Profile parses, serializes and saves registry-style text, and how LoadSettings and
 * SaveSettings behave on top of it. Parsing tests feed text in, query values and then check that
 * serialized text parses back to the same text. Saving tests also need a process that is limited,
 * unprivileged or killed, so they start this same executable again with an environment variable
 * set; main sees it and calls RunChild instead of the tests. Parent and child meet at the same
 * settings file because both use the XDG_CONFIG_HOME that init points at a fresh temporary
 * directory.
 */
#include "platform/latin1.h"
#include "settings/entrylist.h"
#include "settings/profile.h"
#include "settings/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Ends in a backslash, so tests append a section name and "]". chopped(1) gives the key above the
// sections, and mid(1) drops the bracket to build a "[-" header.
const QByteArray kKey = "[HKEY_CURRENT_USER\\Software\\Veskaro's Software\\Kestrova!\\";
// A non-empty value makes main run as the child, with the value as the mode.
const char kChildMode[] = "KESTROVA_SETTINGS_TEST_CHILD";
// Read in "readonly" mode only; the other modes save to the default path.
const char kChildPath[] = "KESTROVA_SETTINGS_TEST_PATH";

Profile Parsed(const QByteArray& text) {
    Profile profile;
    profile.Parse(text);
    return profile;
}

// Keeps the permission bits along with setuid, setgid and sticky, and drops the file type. A
// failing stat gives -1, which equals no real mode, so a missing file cannot pass a comparison.
int Mode(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// A file that cannot be opened gives the same empty result as an empty one.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A history of about the given size whose entries all carry the tag.
QString History(const QString& tag, int bytes) {
    QStringList entries;
    // Counts every entry as 16 bytes whatever its real length: 2000 bytes give 125 entries, 256 <<
    // 10 give 16384.
    for (int i = 0; entries.size() * 16 < bytes; ++i)
        entries.append(QString("%1-%2@h").arg(tag).arg(i, 6, 10, QChar('0')));
    return JoinEntries(entries);
}

// The tag goes into the user name and into every history entry, so a file mixed from two saves
// shows up as a user name and history that disagree.
Settings Version(const QString& tag, int bytes) {
    Settings settings;
    settings.defaultuser = tag;
    settings.SessionList = History(tag, bytes);
    return settings;
}

// The child half of the interrupted-save tests, run as this same executable.
int RunChild(const QByteArray& mode) {
    // In "limited" and "readonly" mode the save is meant to fail: exit code 0 says it did, 1 that
    // it went through, 3 that the setup failed. The signal has to be ignored because SIGXFSZ would
    // by default end the process; ignored, the write returns an error that the save can report.
    if (mode == "limited") {
        // Files may not grow past 4 KiB: the save's write fails part way.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {
            4096, 4096
        };
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 3;
        // A 64 KiB history is far over the 4096-byte limit, so the new file cannot be written
        // whole.
        return SaveSettings(Version("limited", 64 * 1024)) ? 1 : 0;
    }
    if (mode == "readonly") {
        // The save of saveIntoReadOnlyDirectoryFails, as an unprivileged user: root writes
        // into read-only directories.
        if (::geteuid() == 0) {
            // The order matters: groups and group id go first, because after setuid has given up
            // root the process may no longer change them.
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
                ::setuid(nobody->pw_uid) != 0)
                return 3;
        }
        // Starts from an empty profile, so a save that got through would leave "after" in the file
        // where the parent expects "before".
        Profile after;
        after.WriteProfileString("S", "v", "after");
        return after.Save(QFile::decodeName(qgetenv(kChildPath))) ? 1 : 0;
    }
    // This mode has no normal end. It returns only if a save fails, and the parent then sees a
    // normal exit where it expects a kill.
    if (mode == "loop") {
        // Saves two versions in turn until killed.
        const Settings versions[2] = {Version("even", 256 << 10), Version("odd", 256 << 10)};
        for (int i = 0;; ++i) {
            if (!SaveSettings(versions[i % 2]))
                return 1;
            // Tells the parent that one whole save is done. Writing straight to descriptor 1
            // avoids stdio buffering, which could hold the text back for as long as the loop runs.
            if (i == 0) {
                [[maybe_unused]] const ssize_t n = ::write(1, "saving\n", 7);
            }
        }
    }
    // An unknown mode gets a code of its own, so a mistyped name does not look like a result of a
    // save.
    return 2;
}

} // namespace

// QTest runs the private slots as tests; a slot ending in _data only supplies the rows for the
// slot it is named after. init runs before each test and again before each row. Helpers must stay
// outside the slots section, or QTest would take them for tests.
class ProfileTest : public QObject {
    Q_OBJECT
private slots:
    void init();

    void parseValue_data();
    void parseValue();
    void brokenLinesAreSkipped_data();
    void brokenLinesAreSkipped();
    void unexpectedTypes_data();
    void unexpectedTypes();
    void everyByteRoundTrips();
    void namesIgnoreCase();
    void unwrittenValuesStay();
    void longBinaryWrapsAndReadsBack();
    void badInput_data();
    void badInput();

    void saveHasMode0600();
    void saveFailsWithoutDirectory();
    void saveIntoReadOnlyDirectoryFails();
    void failedWriteKeepsPreviousFile();
    void killedSaveLeavesAWholeFile();

private:
    // Owns the directory of the current test; replacing it deletes the previous directory with its
    // contents.
    std::unique_ptr<QTemporaryDir> config;
    QProcessEnvironment ChildEnvironment(const char* mode) const;
};

// Gives each test and each row an empty configuration directory, so no row reads a file saved by
// an earlier one. The variable is set in this process too, since tests call LoadSettings and
// SaveSettings directly.
void ProfileTest::init() {
    config = std::make_unique<QTemporaryDir>();
    QVERIFY(config->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config->path()));
}

// Starts from the full environment, so the child still finds its libraries, and then adds the mode
// and the directory. Only the child gets the mode; set here, it would be inherited by everything
// started later.
QProcessEnvironment ProfileTest::ChildEnvironment(const char* mode) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildMode, mode);
    env.insert("XDG_CONFIG_HOME", config->path());
    return env;
}

// Each row is one line of text with the type and content it must give. Columns that do not apply
// hold neutral values: a dword has empty data, and strings and binaries have number 0.
void ProfileTest::parseValue_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<uint>("number");
    const int s = int(Profile::Type::String);
    const int d = int(Profile::Type::Dword);
    const int b = int(Profile::Type::Binary);
    QTest::newRow("string") << QByteArray("\"v\"=\"text\"") << s << QByteArray("text") << 0u;
    QTest::newRow("empty string") << QByteArray("\"v\"=\"\"") << s << QByteArray("") << 0u;
    QTest::newRow("quote and backslash")
        << QByteArray("\"v\"=\"a\\\"b\\\\c\"") << s << QByteArray("a\"b\\c") << 0u;
    // The length 5 is needed because the expected bytes end in a NUL, where a plain C string would
    // stop: 1, CR, LF, 2, NUL.
    QTest::newRow("control escapes")
        << QByteArray("\"v\"=\"1\\r\\n2\\0\"") << s << QByteArray("1\r\n2\0", 5) << 0u;
    // After C++ unescaping the text holds \t and \x, which are no escapes of this format, so both
    // backslashes stay.
    QTest::newRow("stray backslash kept")
        << QByteArray("\"v\"=\"C:\\temp\\x\"") << s << QByteArray("C:\\temp\\x") << 0u;
    QTest::newRow("8-bit bytes") << QByteArray("\"v\"=\"\xe4\xff\x01\"") << s
                                 << QByteArray("\xe4\xff\x01") << 0u;
    QTest::newRow("semicolon inside")
        << QByteArray("\"v\"=\"a;;b\"") << s << QByteArray("a;;b") << 0u;
    QTest::newRow("dword") << QByteArray("\"v\"=dword:0000000c") << d << QByteArray() << 12u;
    QTest::newRow("dword upper case")
        << QByteArray("\"v\"=DWORD:FFFFFFF4") << d << QByteArray() << 0xfffffff4u;
    QTest::newRow("short dword") << QByteArray("\"v\"=dword:1") << d << QByteArray() << 1u;
    QTest::newRow("blanks around =") << QByteArray("\"v\" =\tdword:2  ") << d << QByteArray() << 2u;
    QTest::newRow("hex") << QByteArray("\"v\"=hex:01,02,ff") << b << QByteArray("\x01\x02\xff")
                         << 0u;
    QTest::newRow("empty hex") << QByteArray("\"v\"=hex:") << b << QByteArray() << 0u;
    // A continuation may end in LF or CRLF, and the blanks that indent the next line are skipped.
    QTest::newRow("hex over lines") << QByteArray("\"v\"=hex:01,02,\\\n  03,\\\r\n  04") << b
                                    << QByteArray("\x01\x02\x03\x04") << 0u;
    // Reads as Binary like plain hex; the bytes stay raw, including the final NUL.
    QTest::newRow("hex(2)") << QByteArray("\"v\"=hex(2):41,00") << b << QByteArray("A\0", 2) << 0u;
    QTest::newRow("unnamed value")
        << QByteArray("@=\"default\"") << s << QByteArray("default") << 0u;
}

void ProfileTest::parseValue() {
    QFETCH(QByteArray, line);
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(uint, number);
    // The extra "after" value shows that parsing stopped exactly at the end of the tested value,
    // which matters for values running over several lines.
    const Profile profile = Parsed("REGEDIT4\n\n" + kKey + "S]\n" + line + "\n\"after\"=\"ok\"\n");
    const QString name = line.startsWith('@') ? QString() : QStringLiteral("v");
    const Profile::Value* value = profile.Find("S", name);
    QVERIFY(value);
    QCOMPARE(int(value->type), type);
    QCOMPARE(value->data, data);
    QCOMPARE(uint(value->dword), number);
    QCOMPARE(profile.GetProfileString("S", "after"), QString("ok"));
    // Written back, it reads the same.
    const Profile again = Parsed(profile.Serialize());
    // Compares the second writing with the first, not with the input, since the input may use
    // forms such as dword:1 that need not be written back unchanged.
    QCOMPARE(again.Serialize(), profile.Serialize());
    QCOMPARE(again.Find("S", name)->data, data);
}

// In most rows a good value follows the broken one, which shows that the parser drops one line and
// picks up again at the next.
void ProfileTest::brokenLinesAreSkipped_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("present"); // names of section S that read "ok"
    QTest::addColumn<QStringList>("absent");
    const QByteArray s = kKey + "S]\n";
    QTest::newRow("unterminated string") << s + "\"a\"=\"ok\"\n\"b\"=\"no end\n\"c\"=\"ok\"\n"
                                         << QStringList{"a", "c"} << QStringList{"b"};
    QTest::newRow("unterminated name") << s + "\"b=\"x\"\n\"c\"=\"ok\"\n"
                                       << QStringList{"c"} << QStringList{"b"};
    QTest::newRow("junk after string") << s + "\"b\"=\"x\" y\n\"c\"=\"ok\"\n"
                                       << QStringList{"c"} << QStringList{"b"};
    QTest::newRow("dword too long") << s + "\"b\"=dword:123456789\n\"c\"=\"ok\"\n"
                                    << QStringList{"c"} << QStringList{"b"};
    QTest::newRow("dword not hex") << s + "\"b\"=dword:12g4\n\"c\"=\"ok\"\n"
                                   << QStringList{"c"} << QStringList{"b"};
    QTest::newRow("bad hex byte") << s + "\"b\"=hex:01,zz\n\"c\"=\"ok\"\n"
                                  << QStringList{"c"} << QStringList{"b"};
    QTest::newRow("hex byte too long") << s + "\"b\"=hex:012\n\"c\"=\"ok\"\n"
                                       << QStringList{"c"} << QStringList{"b"};
    // The line after the backslash holds no hex bytes, so it is read as a value of its own: "b" is
    // dropped and "c" survives.
    QTest::newRow("bad continuation is a line of its own") << s + "\"b\"=hex:01,\\\n\"c\"=\"ok\"\n"
                                                           << QStringList{"c"} << QStringList{"b"};
    QTest::newRow("continuation at the end")
        << s + "\"c\"=\"ok\"\n\"b\"=hex:01,\\" << QStringList{"c"} << QStringList{"b"};
    QTest::newRow("deletion") << s + "\"b\"=-\n\"c\"=\"ok\"\n"
                              << QStringList{"c"} << QStringList{"b"};
    QTest::newRow("unknown type") << s + "\"b\"=qword:1\n\"c\"=\"ok\"\n"
                                  << QStringList{"c"} << QStringList{"b"};
    QTest::newRow("no =") << s + "\"b\" \"x\"\n\"c\"=\"ok\"\n"
                          << QStringList{"c"} << QStringList{"b"};
    QTest::newRow("value before any key") << "\"b\"=\"ok\"\n" + s + "\"c\"=\"ok\"\n"
                                          << QStringList{"c"} << QStringList{"b"};
    // Without its "]" the header opens no section, and "b" must not fall into the S opened before
    // it. The next good header ends the gap.
    QTest::newRow("unterminated header hides what follows")
        << s + "\"a\"=\"ok\"\n" + kKey + "S\n\"b\"=\"ok\"\n" + s + "\"c\"=\"ok\"\n"
        << QStringList{"a", "c"} << QStringList{"b"};
    QTest::newRow("deleted key hides what follows")
        << "[-" + kKey.mid(1) + "S]\n\"b\"=\"ok\"\n" + s + "\"c\"=\"ok\"\n"
        << QStringList{"c"} << QStringList{"b"};
    QTest::newRow("last one counts") << s + "\"c\"=\"first\"\n\"c\"=\"ok\"\n"
                                     << QStringList{"c"} << QStringList{};
    // One CR belongs to the line end; the other is left as junk behind the closing quote, so "c"
    // is dropped and "d" is read.
    QTest::newRow("lone CR inside a line") << s + "\"c\"=\"ok\"\r\r\n\"d\"=\"ok\"\n"
                                           << QStringList{"d"} << QStringList{"c"};
}

void ProfileTest::brokenLinesAreSkipped() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    const Profile profile = Parsed(text);
    // The fallback "missing" differs from "ok", so a dropped value cannot pass as present.
    for (const QString& name : present)
        QCOMPARE(profile.GetProfileString("S", name, "missing"), QString("ok"));
    for (const QString& name : absent)
        QVERIFY2(!profile.Find("S", name), qPrintable(name));
    // Broken lines do not come back on writing.
    const Profile again = Parsed(profile.Serialize());
    QCOMPARE(again.Serialize(), profile.Serialize());
}

// Each row stores one value and reads it as a number and as text. A result of 77 or "fb" means
// that the stored form does not convert and the fallback came back.
void ProfileTest::unexpectedTypes_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("number");   // GetProfileInt with fallback 77
    QTest::addColumn<QString>("text"); // GetProfileString with fallback "fb"
    QTest::newRow("dword") << QByteArray("dword:0000000c") << 12 << "fb";
    QTest::newRow("decimal string") << QByteArray("\"12\"") << 12 << "12";
    QTest::newRow("negative decimal") << QByteArray("\"-5\"") << -5 << "-5";
    // 4294967295 still fits 32 bits and wraps to -1 as an int; 4294967296 in the next row is one
    // too large and gives the fallback.
    QTest::newRow("unsigned 32-bit") << QByteArray("\"4294967295\"") << -1 << "4294967295";
    QTest::newRow("too large") << QByteArray("\"4294967296\"") << 77 << "4294967296";
    QTest::newRow("not a number") << QByteArray("\"12a\"") << 77 << "12a";
    QTest::newRow("blank around a number") << QByteArray("\" 12\"") << 77 << " 12";
    QTest::newRow("empty string") << QByteArray("\"\"") << 77 << "";
    // Exactly four bytes count as a little-endian number: 0c,00,00,00 is 12.
    QTest::newRow("four bytes") << QByteArray("hex(4):0c,00,00,00") << 12 << "fb";
    QTest::newRow("other binary") << QByteArray("hex:0c,00") << 77 << "fb";
    // String types end at the first NUL, so 61,62,00,63 reads "ab" and the 63 is ignored.
    QTest::newRow("hex(1) string") << QByteArray("hex(1):61,62,00,63") << 77 << "ab";
    // The type decides before the length: four bytes under hex(1) are the text "12", not a number.
    QTest::newRow("four bytes as a string type") << QByteArray("hex(1):31,32,00,00") << 77 << "12";
    QTest::newRow("hex(2) without NUL") << QByteArray("hex(2):61,62") << 77 << "ab";
}

void ProfileTest::unexpectedTypes() {
    QFETCH(QByteArray, line);
    QFETCH(int, number);
    QFETCH(QString, text);
    const Profile profile = Parsed(kKey + "S]\n\"v\"=" + line + "\n");
    // Makes sure that the line was parsed at all, so the fallbacks below come from the conversion
    // and not from a skipped line.
    QVERIFY(profile.Find("S", "v"));
    QCOMPARE(profile.GetProfileInt("S", "v", 77), number);
    QCOMPARE(profile.GetProfileString("S", "v", "fb"), text);
    QCOMPARE(profile.GetProfileInt("S", "missing", 77), 77);
    QCOMPARE(profile.GetProfileString("Nowhere", "v", "fb"), QString("fb"));
}

// Puts all 256 byte values into a value name, a string and a binary, so quotes, backslashes, line
// ends and NUL must each survive the trip.
void ProfileTest::everyByteRoundTrips() {
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    Profile profile;
    profile.WriteProfileString("S\xe4", BytesToText(all), BytesToText(all));
    profile.WriteProfileBinary("S\xe4", "bin", all);
    profile.WriteProfileInt("S\xe4", "min", INT32_MIN);
    const QByteArray text = profile.Serialize();
    // A raw NUL may not appear in the text; the bytes must be written escaped. mid(10) steps over
    // "REGEDIT4" and its CRLF.
    QVERIFY(!text.mid(10).contains('\0'));
    const Profile read = Parsed(text);
    QCOMPARE(read.GetProfileString("S\xe4", BytesToText(all)), BytesToText(all));
    QCOMPARE(read.GetProfileBinary("S\xe4", "bin"), all);
    // The fallback 0 differs from INT32_MIN, so a value lost on the way would be noticed.
    QCOMPARE(read.GetProfileInt("S\xe4", "min", 0), INT32_MIN);
    QCOMPARE(read.Serialize(), text);
}

void ProfileTest::namesIgnoreCase() {
    Profile profile = Parsed(kKey + "UserSetting]\n\"DefaultUser\"=\"a\"\n\"z\"=\"z\"\n");
    QCOMPARE(profile.GetProfileString("usersetting", "defaultuser"), QString("a"));
    profile.WriteProfileString("UserSetting", "defaultuser", "b");
    // The value is replaced in place: the spelling "DefaultUser" from the file wins over the one
    // passed in, and "z" keeps its position.
    QCOMPARE(profile.Serialize(), "REGEDIT4\r\n\r\n" + kKey +
                                      "UserSetting]\r\n\"DefaultUser\"=\"b\"\r\n\"z\"=\"z\"\r\n");
}

void ProfileTest::unwrittenValuesStay() {
    // Holds what the settings do not write themselves: a foreign key, an unnamed value, a hex(7)
    // value and an empty section. It must already be in the writer's own layout, since it is
    // compared byte for byte.
    const QByteArray original = "REGEDIT4\r\n"
                                "\r\n"
                                "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                                "\"x\"=dword:00000001\r\n"
                                "\r\n" +
                                kKey.chopped(1) +
                                "]\r\n"
                                "@=\"root value\"\r\n"
                                "\r\n" +
                                kKey +
                                "UserSetting]\r\n"
                                "\"defaultuser\"=\"old\"\r\n"
                                "\"mine\"=hex(7):61,00,00\r\n"
                                "\r\n" +
                                kKey + "Empty]\r\n";
    Profile profile = Parsed(original);
    QCOMPARE(profile.Serialize(), original);
    profile.WriteProfileString("UserSetting", "defaultuser", "new");
    profile.WriteProfileInt("UserSetting", "extra", 3);
    // A changed value keeps its line, and a new one goes to the end of its section, before the
    // blank line.
    QByteArray expected = original;
    expected.replace("\"old\"\r\n", "\"new\"\r\n");
    expected.replace("00,00\r\n", "00,00\r\n\"extra\"=dword:00000003\r\n");
    QCOMPARE(profile.Serialize(), expected);
}

// At three characters a byte, 1000 bytes need about 3000 characters and have to wrap. Because 7 is
// odd, i * 7 runs through all 256 byte values. The limit of 80 includes the CR, as the text is
// split at LF only.
void ProfileTest::longBinaryWrapsAndReadsBack() {
    QByteArray bytes;
    for (int i = 0; i < 1000; ++i)
        bytes += char(i * 7);
    Profile profile;
    profile.WriteProfileBinary("S", "v", bytes);
    const QByteArray text = profile.Serialize();
    for (const QByteArray& line : text.split('\n'))
        QVERIFY(line.size() <= 80);
    QCOMPARE(Parsed(text).GetProfileBinary("S", "v"), bytes);
}

// The flag says whether "goodname" must still be found. Garbage in front of the good section ends
// with a newline, so that the header starts a line of its own.
void ProfileTest::badInput_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("goodValueRead");
    const QByteArray good = kKey + "UserSetting]\r\n\"defaultuser\"=\"goodname\"\r\n";
    auto* random = QRandomGenerator::global();
    for (int size : {1, 100, 10000, 1 << 20}) {
        QByteArray bytes(size, '\0');
        // fillRange counts in 32-bit words, so the loop below fills the rest singly: for size 1
        // that is no word and one byte.
        random->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
        for (int i = size / 4 * 4; i < size; ++i)
            bytes[i] = char(random->generate());
        QTest::addRow("random %d bytes", size) << bytes << false;
        QTest::addRow("random %d bytes, then a good value", size) << bytes + "\n" + good << true;
        // Random bytes made of the characters that matter to the format.
        QByteArray format(size, ' ');
        // Text made of these characters gets deeper into the parser than plain random bytes, which
        // rarely form a header or value. The terminating NUL is left out of the choice by sizeof
        // alphabet - 1.
        const char alphabet[] = "[]\"\\=@;:,\r\nhexdword()0123456789abcdefABCDEF-";
        for (char& c : format)
            c = alphabet[random->bounded(int(sizeof alphabet - 1))];
        QTest::addRow("format characters %d, then a good value", size)
            << format + "\n" + good << true;
    }
    QTest::newRow("huge line") << QByteArray(8 << 20, 'x') + "\n" + good << true;
    QTest::newRow("huge header line") << "[" + QByteArray(8 << 20, 'k') + "]\n" + good << true;
    QTest::newRow("several-megabyte string")
        << good + "\"big\"=\"" + QByteArray(6 << 20, 'q') + "\"\r\n"
        << true;
    QByteArray hex = good + "\"bigbin\"=hex:";
    // Every 25th byte ends in a continuation, giving about 42,000 lines that form a single value.
    // The last "ab" has no comma and closes it.
    for (int i = 0; i < (1 << 20); ++i)
        hex += i % 25 == 24 ? "ab,\\\r\n  " : "ab,";
    hex += "ab\r\n";
    QTest::newRow("several-megabyte binary") << hex << true;
    QTest::newRow("unterminated string at the end") << good + "\"x\"=\"abc" << true;
    QTest::newRow("unterminated header at the end") << good + "[HKEY_CURRENT_USER\\Soft" << true;
    QTest::newRow("NUL bytes") << QByteArray("\0\0\0\n", 4) + good + QByteArray("\0\"", 2) << true;
    QTest::newRow("only CRs") << QByteArray(10000, '\r') << false;
    QTest::newRow("only backslashes") << kKey + "S]\n\"a\"=hex:" + QByteArray(10000, '\\') << false;
    // Over 100,000 continuations in one value, with a good section behind it that must still be
    // reached.
    QTest::newRow("many continuations")
        << kKey + "S]\n\"a\"=hex:01,\\\n" + QByteArray("02,\\\n").repeated(100000) + "03\n" + good
        << true;
    // Cuts off me, the quote and CRLF, leaving "goodna without an end. The value has to be
    // dropped, not read as a shorter name.
    QTest::newRow("truncated in a value") << good.left(good.size() - 5) << false;
}

void ProfileTest::badInput() {
    QFETCH(QByteArray, text);
    QFETCH(bool, goodValueRead);
    const Profile profile = Parsed(text);
    QCOMPARE(profile.GetProfileString("UserSetting", "defaultuser", "fallback"),
             goodValueRead ? QString("goodname") : QString("fallback"));
    // Whatever survived parsing must be stable: writing it and reading it again changes nothing.
    const QByteArray written = profile.Serialize();
    QCOMPARE(Parsed(written).Serialize(), written);

    // The whole store: defaults for what is not there, no crash.
    const QString path = Profile::DefaultPath();
    // The temporary directory starts empty, so the folder has to exist before the file can be
    // opened.
    QDir().mkpath(Profile::DefaultDirectory());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    Settings settings;
    LoadSettings(settings);
    QCOMPARE(settings.defaultuser, goodValueRead ? QString("goodname") : QString());
    // No row is built to hold this setting, so the default must come through in every case.
    QCOMPARE(settings.allow_both_username, true);
    // Saving has to work over a damaged file too, and must carry over the name just loaded.
    QVERIFY(SaveSettings(settings));
    Settings again;
    LoadSettings(again);
    QCOMPARE(again.defaultuser, settings.defaultuser);
}

void ProfileTest::saveHasMode0600() {
    // With no umask, 0600 can only come from Save itself. The results are kept in variables and
    // checked after the umask is restored, because a failing QVERIFY returns at once.
    const mode_t old = ::umask(0);
    // Neither sub nor dir exists yet, so Save has to create both.
    const QString path = config->filePath("sub/dir/Kestrova!.reg");
    Profile profile;
    profile.WriteProfileString("S", "v", "x");
    const bool saved = profile.Save(path);
    QFile loose(config->filePath("loose.reg"));
    QVERIFY(loose.open(QIODevice::WriteOnly));
    loose.close();
    // Loosens the file to 0644, so that the second save must tighten an existing file and not only
    // create new ones with the right mode.
    QVERIFY(loose.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                 QFileDevice::ReadOther | QFileDevice::ReadGroup));
    const bool replaced = profile.Save(loose.fileName());
    ::umask(old);
    QVERIFY(saved);
    QCOMPARE(Mode(path), 0600);
    QVERIFY(replaced);
    QCOMPARE(Mode(loose.fileName()), 0600);
    Profile read;
    QVERIFY(read.Load(path));
    QCOMPARE(read.GetProfileString("S", "v"), QString("x"));
}

// A regular file stands where the directory should be. That stops root as well, so no child
// process is needed here.
void ProfileTest::saveFailsWithoutDirectory() {
    QFile blocker(config->filePath("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Profile profile;
    profile.WriteProfileString("S", "v", "x");
    QVERIFY(!profile.Save(config->filePath("file/Kestrova!.reg")));
    Profile read;
    QVERIFY(!read.Load(config->filePath("file/Kestrova!.reg")));
    QCOMPARE(read.GetProfileString("S", "v", "default"), QString("default"));
}

void ProfileTest::saveIntoReadOnlyDirectoryFails() {
    const QString dir = config->filePath("ro");
    QDir().mkpath(dir);
    const QString path = dir + "/Kestrova!.reg";
    Profile before;
    before.WriteProfileString("S", "v", "before");
    QVERIFY(before.Save(path));
    if (::geteuid() == 0) {
        // The child saves as nobody: the folders are that user's own.
        const passwd* nobody = ::getpwnam("nobody");
        QVERIFY(nobody);
        // The temporary directory is open to its owner only, so the child could not even reach the
        // file unless the outer directory changed hands as well.
        for (const QString& each : {config->path(), dir, path}) {
            QVERIFY(::chown(QFile::encodeName(each).constData(), nobody->pw_uid, nobody->pw_gid) ==
                    0);
        }
    }
    // Mode 0500 still lets the owner enter and read, but not create, rename or remove entries.
    QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    QProcess child;
    QProcessEnvironment env = ChildEnvironment("readonly");
    env.insert(kChildPath, path);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath());
    QVERIFY(child.waitForFinished(120000));
    // Write access comes back before the checks: a failing check returns at once, and the
    // temporary directory could then not be removed by an ordinary user.
    QFile::setPermissions(dir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0); // 1: saved anyway; 3: could not become nobody
    Profile read;
    // The failed save must leave the old file readable with its old value, not truncated.
    QVERIFY(read.Load(path));
    QCOMPARE(read.GetProfileString("S", "v"), QString("before"));
}

void ProfileTest::failedWriteKeepsPreviousFile() {
    const Settings previous = Version("previous", 2000);
    QVERIFY(SaveSettings(previous));
    const QByteArray before = ReadAll(Profile::DefaultPath());
    // The old file must fit under the child's limit of 4096 bytes, so that only the new, larger
    // content runs into it.
    QVERIFY(before.size() < 4096);

    QProcess child;
    child.setProcessEnvironment(ChildEnvironment("limited"));
    child.start(QCoreApplication::applicationFilePath());
    QVERIFY(child.waitForFinished(120000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0); // its save reported the failure

    // Compares raw bytes first, since a partly overwritten file could still load.
    QCOMPARE(ReadAll(Profile::DefaultPath()), before);
    Settings loaded;
    LoadSettings(loaded);
    QCOMPARE(loaded.defaultuser, QString("previous"));
    QCOMPARE(loaded.SessionList, previous.SessionList);
}

void ProfileTest::killedSaveLeavesAWholeFile() {
    const Settings previous = Version("previous", 256 << 10);
    QVERIFY(SaveSettings(previous));
    // The order matches the index chosen below: 1 for even, 2 for odd.
    const QString histories[3] = {previous.SessionList, History("even", 256 << 10),
                                  History("odd", 256 << 10)};
    QSet<QString> seen;
    // The file is not reset between rounds, so each child starts from what the last kill left
    // behind.
    for (int round = 0; round < 10; ++round) {
        QProcess child;
        child.setProcessEnvironment(ChildEnvironment("loop"));
        child.start(QCoreApplication::applicationFilePath());
        QVERIFY(child.waitForStarted(60000));
        // From the first finished save on, kill it at some moment of a later one.
        QVERIFY(child.waitForReadyRead(120000));
        // The wait grows with the rounds, from 0 ms in the first to at most 180 ms in the tenth,
        // so that the kills hit different moments of a save.
        QTest::qWait(int(QRandomGenerator::global()->bounded(1 + round * 20)));
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(60000));
        // SIGKILL counts as a crash exit. A child that stopped by itself after a failed save would
        // show up here as a normal exit.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        Settings loaded;
        LoadSettings(loaded);
        // "previous" is no longer acceptable, since the child reported a finished save before it
        // was killed.
        QVERIFY2(loaded.defaultuser == "even" || loaded.defaultuser == "odd",
                 qPrintable(loaded.defaultuser));
        const int which = loaded.defaultuser == "even" ? 1 : 2;
        // Name and history must come from the same save; a cut or mixed file would differ here.
        QCOMPARE(loaded.SessionList, histories[which]);
        seen.insert(loaded.defaultuser);
    }
    // Only reported, not checked: which version is left depends on timing.
    qInfo() << "versions found after the kills:" << seen.values();
}

int main(int argc, char** argv) {
    // Decided before any Qt application or test object exists, so a child never runs the tests and
    // cannot start children of its own.
    const QByteArray mode = qgetenv(kChildMode);
    if (!mode.isEmpty())
        return RunChild(mode);
    // Must exist before the tests run: they ask for applicationFilePath(), and qWait needs an
    // application object.
    QCoreApplication app(argc, argv);
    ProfileTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_profile.moc"

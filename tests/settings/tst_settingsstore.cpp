/*
 * Checks how settings pass between the Settings structure, the Profile text and the file on disk,
 * including escaped entry lists, colours, fonts and the protected password. The conversion tests
 * parse text in memory, while the file tests save and load through the default paths. Those paths
 * depend on XDG_CONFIG_HOME, which init points at a fresh temporary directory before each row, so
 * no row sees another's settings or key. The password tests follow the stored bytes and the key
 * file through several loads and saves, and count the messages shown on the way.
 */
#include "settingscheck.h"
#include "support/recordingmessagebox.h"

#include "settings/dataprotection.h"
#include "settings/entrylist.h"
#include "settings/profile.h"
#include "settings/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

const QByteArray kKey = "[HKEY_CURRENT_USER\\Software\\Veskaro's Software\\Kestrova!\\";

// The last line gets its terminator too, which the exact comparison in firstSaveWritesEveryValue
// relies on.
QByteArray File(std::initializer_list<const char*> lines, const char* end = "\r\n") {
    QByteArray text;
    for (const char* line : lines)
        text += QByteArray(line) + end;
    return text;
}

Profile Parsed(const QByteArray& text) {
    Profile profile;
    profile.Parse(text);
    return profile;
}

// The fields hold values other than the defaults expected in readFont_data, some of them negative,
// so a field that is dropped, reset or loses its sign changes the outcome of Describe.
LOGFONT SampleFont() {
    LOGFONT font;
    font.lfHeight = -13;
    font.lfWidth = 7;
    font.lfEscapement = 900;
    font.lfOrientation = -900;
    font.lfWeight = 700;
    font.lfItalic = 1;
    font.lfUnderline = 1;
    font.lfStrikeOut = 1;
    font.lfCharSet = 204;
    font.lfOutPrecision = 3;
    font.lfClipPrecision = 2;
    font.lfQuality = 5;
    font.lfPitchAndFamily = 0x31;
    // Eleven Latin-1 characters and the closing NUL make 12 bytes.
    std::memcpy(font.lfFaceName, "Courier \xe9t\xe9", 12);
    return font;
}

// Gives -1 when stat fails, which matches no permission value. The mask keeps the permission bits
// and drops the file type.
int Mode(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

} // namespace

class SettingsStoreTest : public QObject {
    Q_OBJECT
private slots:
    void init();

    void encodeEntry_data();
    void encodeEntry();
    void decodeStrayBackslash_data();
    void decodeStrayBackslash();
    void splitEntries_data();
    void splitEntries();
    void joinThenSplitGivesTheEntries();
    void addHistoryEntry_data();
    void addHistoryEntry();

    void readColor_data();
    void readColor();
    void writeColorThenRead();
    void readFont_data();
    void readFont();
    void writeFont();

    void emptyStoreGivesDefaults();
    void firstSaveWritesEveryValue();
    void everyFieldRoundTripsThroughTheFile();
    void handEditedFileReads_data();
    void handEditedFileReads();
    void textCodePage_data();
    void textCodePage();
    void speedDialCount_data();
    void speedDialCount();
    void shorterListLeavesOldGroups();
    void password_data();
    void password();
    void passwordFromAnotherKeyIsEmpty();
    void plainPasswordIsProtectedOnSave();
    void brokenKeyKeepsStoredPassword_data();
    void brokenKeyKeepsStoredPassword();
    void handWrittenPasswordIsKept_data();
    void handWrittenPasswordIsKept();
    void newPasswordThatCannotBeProtected();
    void staleTemporaryFilesAreRemoved();

private:
    // Asked for at each use, since init moves the configuration directory between rows.
    QString SettingsPath() const { return Profile::DefaultPath(); }
    void WriteSettingsFile(const QByteArray& text) const;
    QByteArray ReadSettingsFile() const;
    std::optional<QByteArray> StoredPasswordBytes() const;
    void BreakKey(const QString& how) const;
    // Owns the directory that XDG_CONFIG_HOME names. Assigning a new one in init deletes the
    // previous directory with its settings and key.
    std::unique_ptr<QTemporaryDir> config;
};

void SettingsStoreTest::init() {
    config = std::make_unique<QTemporaryDir>();
    QVERIFY(config->isValid());
    // Must come before a default path is used, or the test would read and write the settings of
    // the account it runs under.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config->path()));
}

// A failed check returns only from this helper. A directory that could not be made shows up as a
// failed open.
void SettingsStoreTest::WriteSettingsFile(const QByteArray& text) const {
    QDir().mkpath(Profile::DefaultDirectory());
    QFile file(SettingsPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), text.size());
}

// A file that cannot be opened gives an empty array, just like an empty file, so a missing text
// proves something only together with a check that the save went through.
QByteArray SettingsStoreTest::ReadSettingsFile() const {
    QFile file(SettingsPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Only the semicolon and the backslash are escaped, each with a backslash in front, so a;b\c
// becomes a\;b\\c.
void SettingsStoreTest::encodeEntry_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("semicolon and backslash") << "a;b\\c"
                                             << "a\\;b\\\\c";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("nothing to escape") << "bob@host.example"
                                       << "bob@host.example";
    QTest::newRow("terminator-like") << ";;"
                                     << "\\;\\;";
    // Text that already looks like an escape must not be taken for one: the two characters \;
    // become the four characters \\\; and decode back to the same two.
    QTest::newRow("escape-like") << "\\;"
                                 << "\\\\\\;";
    QTest::newRow("8-bit") << "j\u00f6rg@h\u00f8st"
                           << "j\u00f6rg@h\u00f8st";
}

// Each row is checked in both directions, so what is encoded also decodes to the starting text.
void SettingsStoreTest::encodeEntry() {
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    QCOMPARE(EncodeEntry(text), encoded);
    QCOMPARE(DecodeEntry(encoded), text);
}

// A backslash counts as an escape only before a semicolon or another backslash. Anywhere else it
// is kept as ordinary text, so decoding loses no characters of a list edited by hand.
void SettingsStoreTest::decodeStrayBackslash_data() {
    QTest::addColumn<QString>("encoded");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("before a letter") << "a\\b"
                                     << "a\\b";
    QTest::newRow("at the end") << "ab\\"
                                << "ab\\";
    QTest::newRow("alone") << "\\"
                           << "\\";
    QTest::newRow("stray then escape") << "\\x\\;"
                                       << "\\x;";
    // The first two backslashes form one escape and give one backslash. The third has nothing
    // after it and stays, which makes two.
    QTest::newRow("three backslashes") << "\\\\\\"
                                       << "\\\\";
}

void SettingsStoreTest::decodeStrayBackslash() {
    QFETCH(QString, encoded);
    QFETCH(QString, decoded);
    QCOMPARE(DecodeEntry(encoded), decoded);
}

// Two semicolons end an entry, they do not separate entries. Text after the last terminator is
// therefore dropped, and a list without a terminator has no entries.
void SettingsStoreTest::splitEntries_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("two entries") << "A;;B;;" << QStringList{"A", "B"};
    QTest::newRow("no last terminator") << "A;;B" << QStringList{"A"};
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("no terminator at all") << "A" << QStringList{};
    // A lone terminator is one empty entry, unlike the empty list, which has none.
    QTest::newRow("one empty entry") << ";;" << QStringList{""};
    QTest::newRow("escapes decoded") << "a\\;b\\\\c;;" << QStringList{"a;b\\c"};
    // The escape must be consumed before the terminator is looked for. In x\;;;y;; the \; belongs
    // to the entry and the next two semicolons end it, which gives "x;" and "y".
    QTest::newRow("entry ending in a semicolon") << "x\\;;;y;;" << QStringList{"x;", "y"};
    // The pair of backslashes is one escaped backslash, so the semicolon after it is not escaped
    // and the terminator counts.
    QTest::newRow("entry ending in a backslash") << "x\\\\;;y;;" << QStringList{"x\\", "y"};
    // The leftmost two semicolons end the first entry. The third starts the next one and, standing
    // alone, is plain text, which gives "a" and ";b".
    QTest::newRow("three semicolons") << "a;;;b;;" << QStringList{"a", ";b"};
}

void SettingsStoreTest::splitEntries() {
    QFETCH(QString, list);
    QFETCH(QStringList, entries);
    QCOMPARE(SplitEntries(list), entries);
}

// These entries begin or end with the special characters, contain the terminator itself or are
// empty, so a wrong escape would shift a boundary and change the number or text of the entries.
void SettingsStoreTest::joinThenSplitGivesTheEntries() {
    const QStringList entries{"bob@host", "a;", ";b", "c\\", "\\;;\\", "", "x;;y", "\u00ff"};
    const QString list = JoinEntries(entries);
    QVERIFY(list.endsWith(";;"));
    QCOMPARE(SplitEntries(list), entries);
}

// A new address goes in front, in escaped form. One that is already listed leaves the history
// exactly as it was: the old entry neither moves to the front nor takes the new spelling.
void SettingsStoreTest::addHistoryEntry_data() {
    QTest::addColumn<QString>("history");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("after");
    QTest::newRow("into empty") << ""
                                << "bob@host"
                                << "bob@host;;";
    QTest::newRow("newest first") << "bob@host;;"
                                  << "amy@h"
                                  << "amy@h;;bob@host;;";
    QTest::newRow("case-only duplicate of the first") << "Bob@Host;;amy@h;;"
                                                      << "bOB@hOST"
                                                      << "Bob@Host;;amy@h;;";
    QTest::newRow("case-only duplicate further in") << "amy@h;;Bob@Host;;"
                                                    << "BOB@host"
                                                    << "amy@h;;Bob@Host;;";
    // "ob@host;;" occurs as text inside "bob@host;;", so a plain search in the list would wrongly
    // find it. Whole entries have to be compared.
    QTest::newRow("proper tail is new") << "bob@host;;"
                                        << "ob@host"
                                        << "ob@host;;bob@host;;";
    QTest::newRow("proper head is new") << "bob@host;;"
                                        << "bob@ho"
                                        << "bob@ho;;bob@host;;";
    // The comparison works on decoded text: the stored a\;b@h stands for a;b@h, which equals A;B@h
    // apart from case.
    QTest::newRow("escaped entry matches") << "a\\;b@h;;"
                                           << "A;B@h"
                                           << "a\\;b@h;;";
    QTest::newRow("escaped on the way in") << "x;;"
                                           << "a;b\\c"
                                           << "a\\;b\\\\c;;x;;";
    // Letters outside A-Z differ by case, so the two spellings are two entries.
    QTest::newRow("only A-Z fold") << "\u00c4x;;"
                                   << "\u00e4x"
                                   << "\u00e4x;;\u00c4x;;";
    // The unterminated "bob" is not an entry and does not count as a duplicate. It stays at the
    // end of the text unchanged.
    QTest::newRow("text after the last terminator is no entry") << "a;;bob"
                                                                << "bob"
                                                                << "bob;;a;;bob";
}

void SettingsStoreTest::addHistoryEntry() {
    QFETCH(QString, history);
    QFETCH(QString, address);
    QFETCH(QString, after);
    Settings settings;
    settings.SessionList = history;
    AddHistoryEntry(settings, address);
    QCOMPARE(settings.SessionList, after);
}

// Red decides whether a colour is stored at all. Without a usable Red the colour passed in stays
// as it was, even when Green and Blue are present.
void SettingsStoreTest::readColor_data() {
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<uint>("color");
    // Must equal the starting colour in readColor, so rows that expect it show that nothing was
    // changed.
    const COLORREF initial = RGB(1, 2, 3);
    QTest::newRow("missing") << QByteArray() << uint(initial);
    // 251 is the low byte of -5 (256 - 5), and it is what a missing Green or Blue turns into once
    // Red is present.
    QTest::newRow("only Red") << File({"\"Red\"=dword:0000000a"}) << uint(RGB(10, 251, 251));
    QTest::newRow("no Red") << File({"\"Green\"=dword:00000010", "\"Blue\"=dword:00000020"})
                            << uint(initial);
    // Only the low byte of a component is kept: 0x12c is 300, and 300 - 256 = 44.
    QTest::newRow("Red 300") << File({"\"Red\"=dword:0000012c", "\"Green\"=dword:00000000",
                                      "\"Blue\"=dword:00000000"})
                             << uint(RGB(44, 0, 0));
    QTest::newRow("all three") << File({"\"Red\"=dword:0000000a", "\"Green\"=dword:00000014",
                                        "\"Blue\"=dword:0000001e"})
                               << uint(RGB(10, 20, 30));
    // 0xfffffffb is -5 as a signed number. A stored Red of -5 has the same effect as a missing
    // one.
    QTest::newRow("Red stored as -5") << File({"\"Red\"=dword:fffffffb"}) << uint(initial);
    // Components may also be strings holding decimal numbers. "-1" keeps its low byte, 255, and
    // the missing Blue gives 251.
    QTest::newRow("decimal strings")
        << File({"\"Red\"=\"10\"", "\"Green\"=\"-1\""}) << uint(RGB(10, 255, 251));
    QTest::newRow("Red not a number")
        << File({"\"Red\"=\"red\"", "\"Green\"=dword:00000001"}) << uint(initial);
}

void SettingsStoreTest::readColor() {
    QFETCH(QByteArray, values);
    QFETCH(uint, color);
    // The header ends in LF and the values in CR LF, so the parser also meets mixed line ends
    // here.
    const Profile profile = Parsed(kKey + "Paint]\n" + values);
    COLORREF read = RGB(1, 2, 3);
    ReadColor(profile, "Paint", read);
    QCOMPARE(uint(read), color);
}

// Three different components make a swapped pair visible. The second half goes through the
// serialized text, starting from black, so the result can only come from what was written.
void SettingsStoreTest::writeColorThenRead() {
    Profile profile;
    WriteColor(profile, "Paint", RGB(0x12, 0x34, 0x56));
    QCOMPARE(profile.GetProfileInt("Paint", "Red", -1), 0x12);
    QCOMPARE(profile.GetProfileInt("Paint", "Green", -1), 0x34);
    QCOMPARE(profile.GetProfileInt("Paint", "Blue", -1), 0x56);
    COLORREF read = 0;
    ReadColor(Parsed(profile.Serialize()), "Paint", read);
    QCOMPARE(uint(read), uint(RGB(0x12, 0x34, 0x56)));
}

// Height decides whether a font is stored. Missing or zero, it sets the height to 0 and leaves the
// other fields alone; any other height fills the remaining fields from the file or from defaults.
void SettingsStoreTest::readFont_data() {
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<QByteArray>("font");
    LOGFONT heightOnly = SampleFont();
    heightOnly.lfHeight = 0;
    QTest::newRow("missing: height 0, the rest kept") << QByteArray() << Describe(heightOnly);
    // The stored Width of 9 is ignored, because a height of 0 stops the read before the other
    // values count.
    QTest::newRow("height 0: the rest kept")
        << File({"\"Height\"=dword:00000000", "\"Width\"=dword:00000009"}) << Describe(heightOnly);

    // What a font with only a height must become: fields not set here keep the initial values of
    // LOGFONT. The row stores the height as 0xfffffff4, which is -12.
    LOGFONT defaults;
    defaults.lfHeight = -12;
    defaults.lfCharSet = 1;
    std::memcpy(defaults.lfFaceName, "System", 7);
    QTest::newRow("only a height: defaults")
        << File({"\"Height\"=dword:fffffff4"}) << Describe(defaults);

    // Negative numbers are stored as 32-bit two's complement: 0xfffffff3 is -13 and 0xfffffc7c is
    // -900. The face name is stored as Latin-1 bytes.
    LOGFONT full = SampleFont();
    QTest::newRow("all values")
        << File({"\"Height\"=dword:fffffff3", "\"Width\"=dword:00000007",
                 "\"Escapement\"=dword:00000384", "\"Orientation\"=dword:fffffc7c",
                 "\"Weight\"=dword:000002bc", "\"Italic\"=dword:00000001",
                 "\"Underline\"=dword:00000001", "\"StrikeOut\"=dword:00000001",
                 "\"CharSet\"=dword:000000cc", "\"OutPrecision\"=dword:00000003",
                 "\"ClipPrecision\"=dword:00000002", "\"Quality\"=dword:00000005",
                 "\"PitchAndFamily\"=dword:00000031", "\"FaceName\"=\"Courier \xe9t\xe9\""})
        << Describe(full);

    // Italic 0x1ff becomes 0xff and CharSet 0x1234 becomes 0x34, while Height is read in full:
    // 0x14 is 20.
    LOGFONT lowBytes = defaults;
    lowBytes.lfHeight = 20;
    lowBytes.lfItalic = 0xff;
    lowBytes.lfCharSet = 0x34;
    QTest::newRow("8-bit fields keep the low byte")
        << File({"\"Height\"=dword:00000014", "\"Italic\"=dword:000001ff",
                 "\"CharSet\"=dword:00001234"})
        << Describe(lowBytes);

    // 26 letters and the digits 0 to 4 are the 31 characters that remain of the 40 in the file.
    LOGFONT cut = defaults;
    cut.lfHeight = 10;
    std::memcpy(cut.lfFaceName, "abcdefghijklmnopqrstuvwxyz01234", 31);
    LOGFONT nul = defaults;
    nul.lfHeight = 10;
    // Seven bytes overwrite all of "System" and its NUL, so no leftover letters follow "Cour" in
    // the expected value.
    std::memcpy(nul.lfFaceName, "Cour\0\0\0", 7);
    QTest::newRow("face name up to a NUL")
        << File({"\"Height\"=dword:0000000a", "\"FaceName\"=\"Cour\\0ier\""}) << Describe(nul);
    QTest::newRow("40-character face name cut to 31")
        << File({"\"Height\"=dword:0000000a",
                 "\"FaceName\"=\"abcdefghijklmnopqrstuvwxyz0123456789ABCD\""})
        << Describe(cut);
}

void SettingsStoreTest::readFont() {
    QFETCH(QByteArray, values);
    QFETCH(QByteArray, font);
    const Profile profile = Parsed(kKey + "Letters]\r\n" + values);
    // Starts from a filled font, because only then can the rows tell fields that were kept from
    // fields set to defaults.
    LOGFONT read = SampleFont();
    ReadFont(profile, "Letters", read);
    QCOMPARE(Describe(read), font);
}

// A font whose height is 0 counts as unset and is not written at all: the profile then serializes
// to its heading line alone, without a section for the font.
void SettingsStoreTest::writeFont() {
    Profile profile;
    LOGFONT none;
    WriteFont(profile, "Letters", none);
    QCOMPARE(profile.Serialize(), QByteArray("REGEDIT4\r\n"));

    const LOGFONT font = SampleFont();
    WriteFont(profile, "Letters", font);
    QCOMPARE(profile.GetProfileInt("Letters", "Height", 0), -13);
    // The value keeps its 32 bits unsigned, so -13 appears here as 0xfffffff3, while GetProfileInt
    // above gives it back signed.
    QCOMPARE(profile.Find("Letters", "Height")->dword, 0xfffffff3u);
    QCOMPARE(profile.Find("Letters", "CharSet")->dword, 204u);
    QCOMPARE(profile.GetProfileString("Letters", "FaceName"), QString("Courier \u00e9t\u00e9"));
    LOGFONT read;
    ReadFont(Parsed(profile.Serialize()), "Letters", read);
    QCOMPARE(Describe(read), Describe(font));

    // A font that is unset later keeps the stored one.
    WriteFont(profile, "Letters", none);
    QCOMPARE(profile.GetProfileInt("Letters", "Height", 0), -13);
}

// The fields start with values other than the defaults, so a load that merely skipped missing
// values would leave them behind and fail. Both a missing file and an empty profile have to reset
// them.
void SettingsStoreTest::emptyStoreGivesDefaults() {
    Settings settings;
    settings.defaultuser = "someone";
    settings.allow_both_username = false;
    settings.text_codepage = TextCodePage::Western;
    settings.webdial_pass = "secret";
    settings.sound_mode = 1;
    settings.SessionList = "a;;";
    settings.speedDialGroups = {{"g", "m;;"}};
    settings.setting_address = "10.0.0.1";
    LoadSettings(settings); // no file at all
    CompareSettings(settings, Settings());
    // A failed comparison inside CompareSettings returns only from that helper, so the test has to
    // stop itself.
    if (QTest::currentTestFailed())
        return;

    Profile empty;
    Settings fromEmpty;
    fromEmpty.webdial_name = "x";
    LoadSettings(fromEmpty, empty, DataProtection(config->filePath("key")));
    CompareSettings(fromEmpty, Settings());
}

// Compares the whole file byte for byte, so the order of sections and values, the line ends and
// the number format are all fixed here. Adding or moving a setting means changing this text too.
// The unset default fonts leave no section behind.
void SettingsStoreTest::firstSaveWritesEveryValue() {
    QVERIFY(SaveSettings(Settings()));
    const QByteArray k = "[HKEY_CURRENT_USER\\Software\\Veskaro's Software\\Kestrova!\\";
    // The joined section names are temporaries. They live until the whole expression is done,
    // which is long enough for File to copy them.
    const QByteArray expected = File({"REGEDIT4",
                                      "",
                                      k + "WebDialSetting]",
                                      "\"webdial_addr\"=\"\"",
                                      "\"webdial_name\"=\"\"",
                                      "\"webdial_path\"=\"\"",
                                      "\"webdial_file\"=\"\"",
                                      "\"webdial_pass_ask\"=dword:00000001",
                                      "\"webdial_pass\"=hex:",
                                      "\"webdial_startup\"=dword:00000000",
                                      "",
                                      k + "ServerSetting]",
                                      "\"sound_play\"=dword:00000001",
                                      "\"sound_mode\"=dword:00000000",
                                      "\"sound_name\"=\"\"",
                                      "\"sound_loop\"=dword:00000000",
                                      "\"sound_use_remote\"=dword:00000001",
                                      "",
                                      k + "ServerBackGroundColor]",
                                      "\"Red\"=dword:000000ff",
                                      "\"Green\"=dword:000000ff",
                                      "\"Blue\"=dword:000000c4",
                                      "",
                                      k + "ServerForeGroundColor]",
                                      "\"Red\"=dword:00000000",
                                      "\"Green\"=dword:00000000",
                                      "\"Blue\"=dword:00000000",
                                      "",
                                      k + "UserBackGroundColor]",
                                      "\"Red\"=dword:000000ff",
                                      "\"Green\"=dword:000000ff",
                                      "\"Blue\"=dword:000000ff",
                                      "",
                                      k + "UserForeGroundColor]",
                                      "\"Red\"=dword:00000000",
                                      "\"Green\"=dword:00000000",
                                      "\"Blue\"=dword:00000000",
                                      "",
                                      k + "UserSetting]",
                                      "\"defaultuser\"=\"\"",
                                      "\"allow_any_username\"=dword:00000000",
                                      "\"allow_both_username\"=dword:00000001",
                                      "\"text_codepage\"=dword:0000fde9",
                                      "",
                                      k + "SessionSetting]",
                                      "\"SessionList\"=\"\"",
                                      "\"SpeedDialCount\"=dword:00000000"});
    QCOMPARE(ReadSettingsFile(), expected);
    // Even the first save, with no earlier file to take permissions from, must leave a file that
    // only its owner can read and write.
    QCOMPARE(Mode(SettingsPath()), 0600);
    // No password, no key.
    QVERIFY(!QFile::exists(DataProtection::DefaultKeyPath()));

    Settings loaded;
    LoadSettings(loaded);
    CompareSettings(loaded, Settings());
}

// The values are chosen to strain the file format: quotes, backslashes, line ends, tabs,
// characters above ASCII and booleans set against their defaults. A field that is not saved or not
// loaded would come back as its default and fail the comparison.
void SettingsStoreTest::everyFieldRoundTripsThroughTheFile() {
    Settings saved;
    saved.webdial_addr = "ftp.example.org";
    saved.webdial_name = "us\"er";
    // The final backslash stands right before the closing quote in the file, so without escaping
    // it would swallow that quote.
    saved.webdial_path = "C:\\pages\\";
    saved.webdial_file = "talk.htm";
    saved.webdial_pass_ask = false;
    // QZX is a marker searched for in the file below. The quote, backslash, CR and LF show that
    // protection returns the password exactly.
    saved.webdial_pass = "p\u00e4ssQZX\"\\\r\n";
    saved.webdial_startup = true;
    saved.sound_play = false;
    saved.sound_mode = 1;
    saved.sound_name = "/usr/share/sounds/ring\u00ff.wav";
    saved.sound_loop = true;
    saved.ServerFont = SampleFont();
    saved.ServerBackGroundColor = RGB(1, 2, 3);
    saved.ServerForeGroundColor = RGB(250, 128, 0);
    saved.sound_use_remote = false;
    saved.UserFont = SampleFont();
    saved.UserFont.lfHeight = 18;
    std::memcpy(saved.UserFont.lfFaceName, "DejaVu Sans Mono", 17);
    saved.UserBackGroundColor = RGB(0, 0, 0);
    saved.UserForeGroundColor = RGB(255, 255, 255);
    saved.defaultuser = "j\u00f6rg";
    saved.allow_any_username = true;
    saved.allow_both_username = false;
    saved.text_codepage = TextCodePage::Western;
    saved.SessionList = JoinEntries({"bob@host", "a;b\\c@h", "x\ty@z"});
    saved.speedDialGroups = {{"Work", JoinEntries({"amy@w", "ann@w"})},
                             {"", ""},
                             {"Fri\u00e9nds \"&\" co", JoinEntries({"zed@z"})}};
    // The range includes NUL, the line ends and the quote, all of which have to survive inside one
    // quoted string.
    for (int i = 0; i < 256; ++i)
        saved.sound_name += QChar(i); // every byte value
    QVERIFY(SaveSettings(saved));

    QCOMPARE(Mode(SettingsPath()), 0600);
    // Saving a password creates the key file, with the same owner-only permissions as the
    // settings.
    QCOMPARE(Mode(DataProtection::DefaultKeyPath()), 0600);
    const QByteArray file = ReadSettingsFile();
    QVERIFY(!file.contains("QZX"));

    Settings loaded;
    LoadSettings(loaded);
    CompareSettings(loaded, saved);
}

// The text differs from what the program writes: indented lines, spaces around a header and an
// equals sign, a one-digit dword, a comment, repeated blank lines, an unknown value and a password
// in plain text.
void SettingsStoreTest::handEditedFileReads_data() {
    QTest::addColumn<QByteArray>("file");
    const QList<const char*> lines{
        "REGEDIT4",
        "",
        "; written by hand",
        "[HKEY_CURRENT_USER\\Software\\Veskaro's Software\\Kestrova!\\Override]",
        "\"setting_address\"=\"10.1.2.3\"",
        "",
        "",
        "  [HKEY_CURRENT_USER\\Software\\Veskaro's Software\\Kestrova!\\UserSetting]  ",
        ";\"defaultuser\"=\"commented\"",
        "  \"defaultuser\"=\"handuser\"",
        "\"allow_both_username\" = dword:0",
        "\"my_note\"=\"keep me\"",
        "[HKEY_CURRENT_USER\\Software\\Veskaro's Software\\Kestrova!\\SessionSetting]",
        "\"SessionList\"=\"a@b;;c@d;;\"",
        "\"SpeedDialCount\"=dword:00000001",
        "\"SpeedDialEntry0\"=\"Team\"",
        "\"SpeedDialMembers0\"=\"x@y;;\"",
        "[HKEY_CURRENT_USER\\Software\\Veskaro's Software\\Kestrova!\\WebDialSetting]",
        "\"webdial_pass\"=\"plain secret\"",
        "[HKEY_CURRENT_USER\\Software\\Veskaro's Software\\Kestrova!\\ServerBackGroundColor]",
        "\"Red\"=dword:00000010",
        "\"Green\"=dword:00000020",
        "\"Blue\"=dword:00000030",
    };
    QByteArray lf, crlf;
    for (const char* line : lines) {
        lf += QByteArray(line) + '\n';
        crlf += QByteArray(line) + "\r\n";
    }
    QTest::newRow("LF") << lf;
    QTest::newRow("CR LF") << crlf;
    // Cuts the final LF, so the last line, Blue, has to be read up to the end of the file. The LF
    // row above already holds its own copy.
    lf.chop(1);
    QTest::newRow("no newline at the end") << lf;
}

void SettingsStoreTest::handEditedFileReads() {
    QFETCH(QByteArray, file);
    WriteSettingsFile(file);
    // Values the file does not mention must come out as defaults, so only the ones written there
    // are set here.
    Settings expected;
    expected.setting_address = "10.1.2.3";
    expected.defaultuser = "handuser";
    expected.allow_both_username = false;
    expected.SessionList = "a@b;;c@d;;";
    expected.speedDialGroups = {{"Team", "x@y;;"}};
    expected.webdial_pass = "plain secret";
    expected.ServerBackGroundColor = RGB(0x10, 0x20, 0x30);

    Settings loaded;
    LoadSettings(loaded);
    CompareSettings(loaded, expected);
    if (QTest::currentTestFailed())
        return;

    // A save keeps what it does not write and reads back the same.
    QVERIFY(SaveSettings(loaded));
    const Profile saved = Parsed(ReadSettingsFile());
    QCOMPARE(saved.GetProfileString("Override", "setting_address"), QString("10.1.2.3"));
    QCOMPARE(saved.GetProfileString("UserSetting", "my_note"), QString("keep me"));
    // The save turned the password from plain text into protected form, yet the second load below
    // has to give the same password.
    QVERIFY(!ReadSettingsFile().contains("plain secret"));
    Settings again;
    LoadSettings(again);
    CompareSettings(again, expected);
}

// Only two pages are accepted; other numbers and unreadable text fall back to UTF-8. 0xfde9 is
// 65001 and 0x4e4 is 1252, while 0x1b5 is 437, a real code page that is not supported here.
void SettingsStoreTest::textCodePage_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("page");
    QTest::newRow("UTF-8") << QByteArray("dword:0000fde9") << int(TextCodePage::Utf8);
    QTest::newRow("Western") << QByteArray("dword:000004e4") << int(TextCodePage::Western);
    QTest::newRow("another code page") << QByteArray("dword:000001b5") << int(TextCodePage::Utf8);
    QTest::newRow("zero") << QByteArray("dword:00000000") << int(TextCodePage::Utf8);
    QTest::newRow("Western as a string") << QByteArray("\"1252\"") << int(TextCodePage::Western);
    QTest::newRow("text") << QByteArray("\"western\"") << int(TextCodePage::Utf8);
}

void SettingsStoreTest::textCodePage() {
    QFETCH(QByteArray, value);
    QFETCH(int, page);
    WriteSettingsFile("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Veskaro's "
                      "Software\\Kestrova!\\UserSetting]\r\n\"text_codepage\"=" +
                      value + "\r\n");
    Settings loaded;
    LoadSettings(loaded);
    QCOMPARE(int(loaded.text_codepage), page);
}

// The count alone decides how many groups are loaded, whatever else is stored. Group 0 is complete
// and group 1 has a name but no members, so a missing value inside a group is covered too.
void SettingsStoreTest::speedDialCount_data() {
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<int>("groups");
    const char* stored = "\"SpeedDialEntry0\"=\"A\"\n\"SpeedDialMembers0\"=\"a@h;;\"\n"
                         "\"SpeedDialEntry1\"=\"B\"\n";
    QTest::newRow("no count") << QByteArray(stored) << 0;
    QTest::newRow("count 0") << QByteArray(stored) + "\"SpeedDialCount\"=dword:0\n" << 0;
    // 0xffffffff is -1 as a signed number and counts as no groups.
    QTest::newRow("negative count") << QByteArray(stored) + "\"SpeedDialCount\"=dword:ffffffff\n"
                                    << 0;
    QTest::newRow("count 1") << QByteArray(stored) + "\"SpeedDialCount\"=dword:1\n" << 1;
    // Two groups are stored but the count says four, so the last two are loaded with empty names
    // and members.
    QTest::newRow("count above the stored groups")
        << QByteArray(stored) + "\"SpeedDialCount\"=dword:4\n"
        << 4;
    // A count of 2147483647 is cut to the maximum, which keeps a damaged file from making the load
    // build billions of groups.
    QTest::newRow("absurd count") << QByteArray(stored) + "\"SpeedDialCount\"=dword:7fffffff\n"
                                  << kMaxSpeedDialGroups;
}

void SettingsStoreTest::speedDialCount() {
    QFETCH(QByteArray, values);
    QFETCH(int, groups);
    const Profile profile = Parsed(kKey + "SessionSetting]\n" + values);
    Settings settings;
    // The load must replace these groups, not add to them. With a count of 0 the list has to end
    // up empty.
    settings.speedDialGroups = {{"old", "o@h;;"}, {"older", ""}};
    LoadSettings(settings, profile, DataProtection(config->filePath("key")));
    QCOMPARE(settings.speedDialGroups.size(), groups);
    if (groups >= 1) {
        QCOMPARE(settings.speedDialGroups[0].name, QString("A"));
        QCOMPARE(SplitEntries(settings.speedDialGroups[0].members), QStringList{"a@h"});
    }
    if (groups >= 2) {
        QCOMPARE(settings.speedDialGroups[1].name, QString("B"));
        QCOMPARE(settings.speedDialGroups[1].members, QString());
        QVERIFY(SplitEntries(settings.speedDialGroups[1].members).isEmpty());
    }
    for (int i = 2; i < groups; ++i) {
        QCOMPARE(settings.speedDialGroups[i].name, QString());
        QCOMPARE(settings.speedDialGroups[i].members, QString());
    }
}

// A save overwrites the groups it has and the count, but does not delete higher-numbered ones.
// After going from four groups to two, entries 2 and 3 are still in the file and only the count of
// 2 keeps them from being loaded.
void SettingsStoreTest::shorterListLeavesOldGroups() {
    Settings four;
    for (int i = 0; i < 4; ++i)
        four.speedDialGroups.append(
            {QString("G%1").arg(i), JoinEntries({QString("m%1@h").arg(i)})});
    QVERIFY(SaveSettings(four));

    Settings two = four;
    two.speedDialGroups = {{"New0", "n0@h;;"}, {"New1", ""}};
    QVERIFY(SaveSettings(two));

    const Profile file = Parsed(ReadSettingsFile());
    QCOMPARE(file.GetProfileInt("SessionSetting", "SpeedDialCount", -1), 2);
    QCOMPARE(file.GetProfileString("SessionSetting", "SpeedDialEntry0"), QString("New0"));
    // The empty member list has to be written out. Skipping it would leave the old "m1@h;;" in
    // place and give New1 the members of G1.
    QCOMPARE(file.GetProfileString("SessionSetting", "SpeedDialMembers1"), QString(""));
    QCOMPARE(file.GetProfileString("SessionSetting", "SpeedDialEntry2"), QString("G2"));
    QCOMPARE(file.GetProfileString("SessionSetting", "SpeedDialMembers2"), QString("m2@h;;"));
    QCOMPARE(file.GetProfileString("SessionSetting", "SpeedDialEntry3"), QString("G3"));
    QCOMPARE(file.GetProfileString("SessionSetting", "SpeedDialMembers3"), QString("m3@h;;"));

    Settings loaded;
    LoadSettings(loaded);
    QCOMPARE(loaded.speedDialGroups.size(), 2);
    QCOMPARE(loaded.speedDialGroups[0].name, QString("New0"));
    QCOMPARE(loaded.speedDialGroups[1].name, QString("New1"));
    QVERIFY(SplitEntries(loaded.speedDialGroups[1].members).isEmpty());
}

// A string is taken as a password in plain text, with the usual escapes undone. Binary data that
// cannot be unprotected and values of another type give an empty password instead of an error.
void SettingsStoreTest::password_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("password");
    QTest::newRow("plain string") << QByteArray("\"plain \\\"pw\\\"\"") << "plain \"pw\"";
    QTest::newRow("empty binary") << QByteArray("hex:") << "";
    QTest::newRow("garbled binary") << QByteArray("hex:01,02,03") << "";
    QTest::newRow("right magic, bad box")
        << QByteArray("hex:4b,73,44,50,01,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,"
                      "00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,61")
        << "";
    QTest::newRow("a number") << QByteArray("dword:00000005") << "";
}

void SettingsStoreTest::password() {
    QFETCH(QByteArray, value);
    QFETCH(QString, password);
    const DataProtection protection(config->filePath("key"));
    // Protecting something first creates the key, so the binary rows fail because of their content
    // and not for lack of a key.
    QVERIFY(protection.Protect("make the key"));
    const Profile profile = Parsed(kKey + "WebDialSetting]\n\"webdial_pass\"=" + value + "\n");
    Settings settings;
    // Must be overwritten even when the stored value cannot be read, or the previous password
    // would seem to belong to this profile.
    settings.webdial_pass = "in memory";
    LoadSettings(settings, profile, protection);
    QCOMPARE(settings.webdial_pass, password);
}

// A stored password opens only with the key that protected it. The same stored bytes are read with
// the right key, another key and no key at all, and then saving is tried with a key file of the
// wrong size.
void SettingsStoreTest::passwordFromAnotherKeyIsEmpty() {
    Settings saved;
    saved.webdial_pass = "hunter2";
    Profile profile;
    const DataProtection mine(config->filePath("mine.key"));
    SaveSettings(saved, profile, mine);
    const auto stored = profile.GetProfileBinary("WebDialSetting", "webdial_pass");
    QVERIFY(stored);
    QVERIFY(stored->startsWith(QByteArray("KsDP\x01")));
    QVERIFY(!stored->contains("hunter2"));

    Settings loaded;
    // Goes through the serialized text, so the binary value also has to survive being written as
    // hex and parsed again.
    LoadSettings(loaded, Parsed(profile.Serialize()), mine);
    QCOMPARE(loaded.webdial_pass, QString("hunter2"));

    const DataProtection other(config->filePath("other.key"));
    QVERIFY(other.Protect("x")); // another user's key
    // loaded still holds "hunter2" from the load above, so an empty result shows that the failed
    // read cleared it.
    LoadSettings(loaded, profile, other);
    QCOMPARE(loaded.webdial_pass, QString());
    const DataProtection none(config->filePath("missing.key"));
    LoadSettings(loaded, profile, none);
    QCOMPARE(loaded.webdial_pass, QString());
    QVERIFY(!QFile::exists(none.KeyPath())); // reading never makes a key

    // A key file that is not a key is neither used nor replaced.
    QFile bad(config->filePath("bad.key"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("short");
    bad.close();
    const DataProtection broken(bad.fileName());
    QVERIFY(!broken.Protect("pw"));
    Profile withBrokenKey;
    Settings typed; // a password never stored before
    typed.webdial_pass = "hunter2";
    // The password could not be protected, so the save reports failure. It stores an empty binary
    // value in its place and never the plain text.
    QVERIFY(!SaveSettings(typed, withBrokenKey, broken));
    QCOMPARE(withBrokenKey.GetProfileBinary("WebDialSetting", "webdial_pass"), QByteArray());
    QVERIFY(!withBrokenKey.Serialize().contains("hunter2"));
}

// A plain-text password typed into the file is accepted on load, and the next save replaces it
// with a protected binary value, creating the key on the way.
void SettingsStoreTest::plainPasswordIsProtectedOnSave() {
    WriteSettingsFile(kKey + "WebDialSetting]\r\n\"webdial_pass\"=\"s3cr3t-pw\"\r\n");
    Settings settings;
    LoadSettings(settings);
    QCOMPARE(settings.webdial_pass, QString("s3cr3t-pw"));
    QVERIFY(SaveSettings(settings));
    const QByteArray file = ReadSettingsFile();
    QVERIFY(!file.contains("s3cr3t"));
    const Profile parsed = Parsed(file);
    const Profile::Value* value = parsed.Find("WebDialSetting", "webdial_pass");
    QVERIFY(value);
    QCOMPARE(value->type, Profile::Type::Binary);
    QCOMPARE(Mode(DataProtection::DefaultKeyPath()), 0600);
    Settings again;
    LoadSettings(again);
    QCOMPARE(again.webdial_pass, QString("s3cr3t-pw"));
}

// Gives the bytes as stored, without unprotecting them. An empty optional means there is no such
// binary value, which differs from a value that is present but empty.
std::optional<QByteArray> SettingsStoreTest::StoredPasswordBytes() const {
    return Parsed(ReadSettingsFile()).GetProfileBinary("WebDialSetting", "webdial_pass");
}

// Expects a key file made by an earlier save and replaces it with the kind of damage named. The
// file is removed first, because a directory cannot be made while it is there, and for "missing"
// that removal is all.
void SettingsStoreTest::BreakKey(const QString& how) const {
    const QString path = DataProtection::DefaultKeyPath();
    QFile key(path);
    QVERIFY(key.open(QIODevice::ReadOnly));
    const QByteArray bytes = key.readAll();
    key.close();
    QCOMPARE(bytes.size(), 32);
    QVERIFY(QFile::remove(path));
    // A failed check leaves only this lambda, or only BreakKey in the code around it, and not the
    // test itself.
    const auto write = [&](const QByteArray& content) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    };
    // Three of these cases give a wrong length, 0, 16 or 33 bytes instead of 32. "other bytes" has
    // the right length, so the key looks valid and is found wrong only when the password does not
    // open. An unknown name fails in the last branch.
    if (how == "cut short")
        write(bytes.left(16));
    else if (how == "empty")
        write(QByteArray());
    else if (how == "other bytes")
        write(QByteArray(32, 'k'));
    else if (how == "longer")
        write(bytes + "x");
    else if (how == "directory")
        QVERIFY(QDir().mkdir(path));
    else
        QCOMPARE(how, QString("missing"));
}

void SettingsStoreTest::brokenKeyKeepsStoredPassword_data() {
    QTest::addColumn<QString>("how");
    for (const char* how : {"missing", "cut short", "empty", "other bytes", "longer", "directory"})
        QTest::newRow(how) << QString(how);
}

// Whatever happened to the key, a load and a save keep the protected bytes as they were, say
// once which file is wrong, and the right key makes the password readable again.
void SettingsStoreTest::brokenKeyKeepsStoredPassword() {
    QFETCH(QString, how);
    // Has to exist before the first load, so that each message is recorded in shown.
    RecordingMessageBox messages;
    Settings saved;
    saved.webdial_pass = "hunter2";
    QVERIFY(SaveSettings(saved));
    const std::optional<QByteArray> stored = StoredPasswordBytes();
    QVERIFY(stored && stored->startsWith("KsDP"));
    QFile key(DataProtection::DefaultKeyPath());
    QVERIFY(key.open(QIODevice::ReadOnly));
    // Kept aside so the right key can be put back after BreakKey has destroyed the file.
    const QByteArray rightKey = key.readAll();
    key.close();
    BreakKey(how);

    Settings loaded;
    LoadSettings(loaded);
    QCOMPARE(loaded.webdial_pass, QString());
    QCOMPARE(messages.shown.size(), 1);
    QVERIFY2(messages.shown[0].contains(DataProtection::DefaultKeyPath()),
             qPrintable(messages.shown[0]));
    QVERIFY(SaveSettings(loaded));
    // loaded holds an empty password because the stored one could not be read. The save must not
    // take that for a wish to clear it, or the password would be lost for good.
    QCOMPARE(StoredPasswordBytes(), stored);
    QVERIFY(!ReadSettingsFile().contains("hunter2"));
    // The load has already reported the key, so the save stays silent.
    QCOMPARE(messages.shown.size(), 1);

    // The right key back: the password reads again.
    const QString path = DataProtection::DefaultKeyPath();
    // Only one of the two removals applies: rmdir to the "directory" case, remove to those that
    // left a file. The other fails and its result is ignored, as do both for "missing".
    QDir().rmdir(path);
    QFile::remove(path);
    QFile restored(path);
    QVERIFY(restored.open(QIODevice::WriteOnly));
    restored.write(rightKey);
    restored.close();
    Settings again;
    LoadSettings(again);
    QCOMPARE(again.webdial_pass, QString("hunter2"));
    QCOMPARE(messages.shown.size(), 1);
}

void SettingsStoreTest::handWrittenPasswordIsKept_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("protectable");
    QTest::newRow("no key yet") << "none" << true;
    QTest::newRow("a key") << "good" << true;
    QTest::newRow("key is a directory") << "directory" << false;
}

// A password written into the file by hand is never replaced by an empty value: protected
// when it can be, left as written when it cannot.
void SettingsStoreTest::handWrittenPasswordIsKept() {
    QFETCH(QString, key);
    QFETCH(bool, protectable);
    RecordingMessageBox messages;
    const QString keyPath = DataProtection::DefaultKeyPath();
    // "none" prepares nothing, which leaves it to the save to create the key. In the "directory"
    // case a directory takes the place of the key file, so no key can be read or written there.
    if (key == "good")
        QVERIFY(DataProtection().Protect("make the key"));
    else if (key == "directory")
        QVERIFY(QDir().mkpath(keyPath));
    WriteSettingsFile(kKey + "WebDialSetting]\r\n\"webdial_pass\"=\"by hand\"\r\n");

    Settings settings;
    LoadSettings(settings);
    QCOMPARE(settings.webdial_pass, QString("by hand"));
    QVERIFY(SaveSettings(settings));
    const Profile parsed = Parsed(ReadSettingsFile());
    const Profile::Value* value = parsed.Find("WebDialSetting", "webdial_pass");
    QVERIFY(value);
    // A binary value means the save protected the password. A string means it was left exactly as
    // typed, which keeps it readable without a key.
    if (protectable) {
        QCOMPARE(value->type, Profile::Type::Binary);
        QVERIFY(!ReadSettingsFile().contains("by hand"));
    } else {
        QCOMPARE(value->type, Profile::Type::String);
        QCOMPARE(value->data, QByteArray("by hand"));
        // One message covers both the load and the save.
        QCOMPARE(messages.shown.size(), 1); // the key file is not a key
        QVERIFY(messages.shown[0].contains(keyPath));
    }
    Settings again;
    LoadSettings(again);
    // Whether protected or left as typed, the password has to load again unchanged.
    QCOMPARE(again.webdial_pass, QString("by hand"));
}

// A new password that cannot be protected is said so; the old value stays and the new one
// appears nowhere in the file.
void SettingsStoreTest::newPasswordThatCannotBeProtected() {
    RecordingMessageBox messages;
    Settings saved;
    saved.webdial_pass = "old-secret";
    QVERIFY(SaveSettings(saved));
    const std::optional<QByteArray> stored = StoredPasswordBytes();
    QVERIFY(stored && !stored->isEmpty());
    BreakKey("directory");

    Settings settings;
    LoadSettings(settings);
    // The first message comes from the load, which cannot read the old password without its key.
    QCOMPARE(messages.shown.size(), 1);
    settings.webdial_pass = "new-secret";
    // The save of the file succeeds although the password was left out; that failure is told
    // through the second message, not through the result.
    QVERIFY(SaveSettings(settings));
    QCOMPARE(messages.shown.size(), 2);
    QVERIFY(messages.shown[1].contains("could not be protected"));
    QVERIFY(messages.shown[1].contains(DataProtection::DefaultKeyPath()));
    // The old protected bytes stay, so the earlier password can still be read if its key comes
    // back.
    QCOMPARE(StoredPasswordBytes(), stored);
    QVERIFY(!ReadSettingsFile().contains("new-secret"));
    QVERIFY(!ReadSettingsFile().contains("old-secret"));

    // Nothing was stored before: the value stays empty, the text still goes nowhere.
    QVERIFY(QFile::remove(SettingsPath()));
    Settings fresh;
    LoadSettings(fresh);
    fresh.webdial_pass = "new-secret";
    QVERIFY(SaveSettings(fresh));
    // The value is present but empty, since there were no earlier bytes to keep.
    QCOMPARE(StoredPasswordBytes(), QByteArray());
    QVERIFY(!ReadSettingsFile().contains("new-secret"));
}

// A save or a key creation killed half-way leaves its temporary file; start-up removes those,
// and only those.
void SettingsStoreTest::staleTemporaryFilesAreRemoved() {
    const QDir dir(Profile::DefaultDirectory());
    QVERIFY(QDir().mkpath(dir.path()));
    // A temporary name is the full settings or key file name, a dot and exactly six letters or
    // digits.
    const QStringList stale = {"Kestrova!.key.Ab3xYz", "Kestrova!.reg.q1W2e3",
                               "Kestrova!.reg.ZZZZZZ"};
    // Each name misses the pattern in one way: no suffix at all, three, five or seven characters
    // instead of six, a hyphen among them, no dot before them, or another file name in front.
    // Removing one of these could delete the real settings, the key or a backup.
    const QStringList kept = {"Kestrova!.key",         "Kestrova!.reg",        "Kestrova!.key.bak",
                              "Kestrova!.reg.toolong", "Kestrova!.key.ab-cde", "other.Ab3xYz",
                              "Kestrova!.keyAb3xYz",   "Kestrova!.reg.Ab3xY"};
    for (const QString& name : stale + kept) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // The name fits the pattern, but it is a directory and not a file, so it has to stay.
    QVERIFY(dir.mkdir("Kestrova!.reg.d1r123"));
    RemoveStaleTemporaryFiles();
    for (const QString& name : stale)
        QVERIFY2(!dir.exists(name), qPrintable(name));
    for (const QString& name : kept)
        QVERIFY2(dir.exists(name), qPrintable(name));
    QVERIFY(dir.exists("Kestrova!.reg.d1r123"));
}

QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "tst_settingsstore.moc"

#include "settings/settingsstore.h"

#include "platform/latin1.h"
#include "platform/messagebox.h"
#include "settings/dataprotection.h"
#include "settings/profile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

// Loading and saving share these names, so a changed name would cut existing users off from the
// values they have stored.
const QString kOverride = QStringLiteral("Override");
const QString kWebDial = QStringLiteral("WebDialSetting");
const QString kServer = QStringLiteral("ServerSetting");
const QString kUser = QStringLiteral("UserSetting");
const QString kSession = QStringLiteral("SessionSetting");
const QString kServerFont = QStringLiteral("ServerFont");
const QString kServerBack = QStringLiteral("ServerBackGroundColor");
const QString kServerFore = QStringLiteral("ServerForeGroundColor");
const QString kUserFont = QStringLiteral("UserFont");
const QString kUserBack = QStringLiteral("UserBackGroundColor");
const QString kUserFore = QStringLiteral("UserForeGroundColor");
// An entry inside the kWebDial section, not a section like the names above.
const QString kPassword = QStringLiteral("webdial_pass");

// The colour parts' default; a Red of this value means that no colour is stored.
constexpr int32_t kNoColorPart = -5;
// Windows gives lfFaceName 32 characters, the terminating zero included, which leaves 31 for the
// name.
constexpr int kFaceNameLength = 31;

// Numbering starts at 0 in both directions: the first group's name is under SpeedDialEntry0 and
// its members under SpeedDialMembers0.
QString EntryName(const char* prefix, int index) {
    return QLatin1String(prefix) + QString::number(index);
}

// Flags are stored as integers and any non-zero value counts as true, so a hand-written 2 reads as
// true and goes back as 1 at the next save.
bool ReadFlag(const Profile& profile, const QString& section, const char* entry, bool fallback) {
    return profile.GetProfileInt(section, QLatin1String(entry), fallback ? 1 : 0) != 0;
}

void WriteFlag(Profile& profile, const QString& section, const char* entry, bool value) {
    profile.WriteProfileInt(section, QLatin1String(entry), value ? 1 : 0);
}

QString ReadString(const Profile& profile, const QString& section, const char* entry) {
    return profile.GetProfileString(section, QLatin1String(entry));
}

void WriteString(Profile& profile, const QString& section, const char* entry,
                 const QString& value) {
    profile.WriteProfileString(section, QLatin1String(entry), value);
}

// The stored type decides how the value is taken, so the entry is fetched raw instead of through a
// typed getter. The record is built from scratch, so nothing of an earlier load remains in it.
void ReadPassword(Settings& settings, const Profile& profile, const DataProtection& protection) {
    StoredPassword stored;
    const Profile::Value* value = profile.Find(kWebDial, kPassword);
    if (!value) {
        stored.form = StoredPassword::Form::None;
    } else if (value->type == Profile::Type::String) {
        stored.form = StoredPassword::Form::Plain;
        // The bytes are kept beside the decoded text so that WritePassword can put the line back
        // if it cannot be protected.
        stored.bytes = value->data;
        stored.password = BytesToText(value->data);
    } else if (value->type == Profile::Type::Binary) {
        stored.form = StoredPassword::Form::Protected;
        stored.bytes = value->data;
        DataProtection::Failure failure = DataProtection::Failure::None;
        if (const auto plain = protection.Unprotect(value->data, &failure)) {
            stored.password = BytesToText(*plain);
        } else {
            // The password stays empty here. The cause is kept as a plain int, which
            // PasswordProblem turns back into a Failure to choose its message.
            stored.readable = false;
            stored.failure = int(failure);
        }
    } else {
        // Password stays empty and readable stays true, so PasswordProblem does not report such a
        // value as unreadable.
        stored.form = StoredPassword::Form::Other;
    }
    // Both fields must be set from the same record: WritePassword takes webdial_pass equal to
    // stored.password as the sign that the user changed nothing. For bytes that did not unprotect
    // both are empty, so a password left empty counts as unchanged.
    settings.webdial_pass = stored.password;
    settings.webdial_pass_stored = stored;
}

// Writes webdial_pass protected. A password that is what the store already holds is written
// back as it was read, so bytes that do not unprotect here (a missing or wrong key) survive
// until the right key returns. A changed password that cannot be protected leaves the stored
// value as it was: it never goes in as text. Returns false in that case only.
bool WritePassword(const Settings& settings, Profile& profile, const DataProtection& protection) {
    // A reference into the mutable member, so that saving from a const record can still update it
    // for the next save.
    StoredPassword& stored = settings.webdial_pass_stored;
    // With nothing stored, an empty webdial_pass would equal the empty stored.password. The test
    // on None keeps that from counting as unchanged, so a first save goes on to Protect.
    const bool unchanged =
        stored.form != StoredPassword::Form::None && settings.webdial_pass == stored.password;
    // Comes before Protect on purpose. Bytes that could not be read have an empty password on both
    // sides; protecting that empty text would overwrite the secret they hold. Once the user types
    // something, the two differ and the new password goes on to Protect below.
    if (unchanged && stored.form == StoredPassword::Form::Protected) {
        profile.WriteProfileBinary(kWebDial, kPassword, stored.bytes);
        return true;
    }
    if (unchanged && stored.form == StoredPassword::Form::Other)
        return true; // not ours to rewrite; the profile keeps it
    // A hand-written password is protected from now on, when that can be done.
    if (const auto sealed = protection.Protect(TextToBytes(settings.webdial_pass))) {
        profile.WriteProfileBinary(kWebDial, kPassword, *sealed);
        // The record has to follow what was just written. The next save with the same password
        // then takes the early return above with these bytes, and an earlier unreadable state is
        // cleared.
        stored = StoredPassword{StoredPassword::Form::Protected, *sealed, settings.webdial_pass,
                                true, 0};
        return true;
    }
    // Reached only when Protect gave nothing.
    switch (stored.form) {
    case StoredPassword::Form::None:
        profile.WriteProfileBinary(kWebDial, kPassword, QByteArray());
        break;
    case StoredPassword::Form::Plain:
        // The user's own line stays as he wrote it.
        profile.WriteProfileString(kWebDial, kPassword, BytesToText(stored.bytes));
        break;
    // Only a changed password gets this far, since an unchanged one returned above. The old bytes
    // stay and the new password is reported as not saved.
    case StoredPassword::Form::Protected:
        profile.WriteProfileBinary(kWebDial, kPassword, stored.bytes);
        break;
    case StoredPassword::Form::Other:
        break;
    }
    // True here only for an unchanged hand-written password: it stays as text, but nothing the
    // user entered is lost, so the save does not count as failed.
    return unchanged;
}

// Gives the text for at most one message, or an empty string when there is nothing to say. It
// relies on the record that ReadPassword filled, so it must run after loading. An unreadable
// stored password comes before a bad key file, because its message already names the cause.
QString PasswordProblem(const Settings& settings, const DataProtection& protection,
                        const QString& settingsPath) {
    const StoredPassword& stored = settings.webdial_pass_stored;
    const QString key = protection.KeyPath();
    // Ending shared by the three cases where the key is at fault. The last case has its own, since
    // putting a key file back would not help there.
    const QString kept = QStringLiteral(
        " The stored password is kept as it is: put the right key file back, or type the "
        "password again on the Web Dial page of the options.");
    if (!stored.readable) {
        switch (DataProtection::Failure(stored.failure)) {
        case DataProtection::Failure::NoKey:
            return QStringLiteral("The FTP password cannot be read: its key file ") + key +
                   QStringLiteral(" is missing.") + kept;
        case DataProtection::Failure::NotAKey:
            return QStringLiteral("The FTP password cannot be read: ") + key +
                   QStringLiteral(" is not a key file.") + kept;
        case DataProtection::Failure::WrongKey:
            return QStringLiteral("The FTP password cannot be read: the key in ") + key +
                   QStringLiteral(" is not the one it was protected with.") + kept;
        case DataProtection::Failure::NotProtected:
        case DataProtection::Failure::None:
            return QStringLiteral("The FTP password stored in ") + settingsPath +
                   QStringLiteral(" is not in a form that can be read. It is kept as it is; "
                                  "type the password again on the Web Dial page of the options.");
        }
    }
    // The password itself was no problem, but a bad key file would make the next attempt to
    // protect one fail, so the user hears of it now. Only NotAKey is reported; a missing key file
    // gives no message at this point.
    if (protection.CheckKey() == DataProtection::KeyState::NotAKey)
        return key + QStringLiteral(" is not a key file, so no FTP password can be protected. "
                                    "Remove the file or put the right key file in its place.");
    return QString();
}

} // namespace

// Height serves as the sign that a font is stored: WriteFont writes nothing for a height of 0, and
// here a missing or zero Height ends the reading before the other parts.
void ReadFont(const Profile& profile, const QString& section, LOGFONT& font) {
    const auto part = [&](const char* entry, int32_t fallback) {
        return profile.GetProfileInt(section, QLatin1String(entry), fallback);
    };
    font.lfHeight = part("Height", 0);
    if (font.lfHeight == 0)
        return;
    font.lfWidth = part("Width", 0);
    font.lfEscapement = part("Escapement", 0);
    font.lfOrientation = part("Orientation", 0);
    font.lfWeight = part("Weight", 0);
    // From here the number parts keep only their low eight bits, so a stored 257 reads as 1.
    font.lfItalic = uint8_t(part("Italic", 0));
    font.lfUnderline = uint8_t(part("Underline", 0));
    font.lfStrikeOut = uint8_t(part("StrikeOut", 0));
    // The one number part whose fallback is not 0: 1 is DEFAULT_CHARSET in Windows, while 0 would
    // mean ANSI_CHARSET.
    font.lfCharSet = uint8_t(part("CharSet", 1));
    font.lfOutPrecision = uint8_t(part("OutPrecision", 0));
    font.lfClipPrecision = uint8_t(part("ClipPrecision", 0));
    font.lfQuality = uint8_t(part("Quality", 0));
    font.lfPitchAndFamily = uint8_t(part("PitchAndFamily", 0));
    QByteArray face = TextToBytes(
        profile.GetProfileString(section, QStringLiteral("FaceName"), QStringLiteral("System")));
    // The record holds a zero-terminated name: nothing of a stored NUL and after it.
    if (const qsizetype nul = face.indexOf('\0'); nul >= 0)
        face.truncate(nul);
    // A stored name of 40 bytes is cut to its first 31; a shorter one is untouched.
    face.truncate(kFaceNameLength);
    // The whole array is cleared before the copy, so the name is followed by zeros and nothing of
    // a longer earlier name shows after it.
    std::memset(font.lfFaceName, 0, sizeof font.lfFaceName);
    std::memcpy(font.lfFaceName, face.constData(), size_t(face.size()));
}

// A font with no height was never chosen. Nothing is written for it, and parts already in the
// profile stay there.
void WriteFont(Profile& profile, const QString& section, const LOGFONT& font) {
    if (font.lfHeight == 0)
        return;
    const auto part = [&](const char* entry, int32_t value) {
        profile.WriteProfileInt(section, QLatin1String(entry), value);
    };
    part("Height", font.lfHeight);
    part("Width", font.lfWidth);
    part("Escapement", font.lfEscapement);
    part("Orientation", font.lfOrientation);
    part("Weight", font.lfWeight);
    part("Italic", font.lfItalic);
    part("Underline", font.lfUnderline);
    part("StrikeOut", font.lfStrikeOut);
    part("CharSet", font.lfCharSet);
    part("OutPrecision", font.lfOutPrecision);
    part("ClipPrecision", font.lfClipPrecision);
    part("Quality", font.lfQuality);
    part("PitchAndFamily", font.lfPitchAndFamily);
    // Stops at 31 even if the array holds no terminating zero.
    const size_t length = strnlen(font.lfFaceName, kFaceNameLength);
    profile.WriteProfileString(section, QStringLiteral("FaceName"),
                               BytesToText(QByteArrayView(font.lfFaceName, qsizetype(length))));
}

void ReadColor(const Profile& profile, const QString& section, COLORREF& color) {
    const int32_t red = profile.GetProfileInt(section, QStringLiteral("Red"), kNoColorPart);
    const int32_t green = profile.GetProfileInt(section, QStringLiteral("Green"), kNoColorPart);
    const int32_t blue = profile.GetProfileInt(section, QStringLiteral("Blue"), kNoColorPart);
    // WriteColor stores parts from 0 to 255, so -5 cannot come from a saved colour. Without a Red
    // the caller's colour is left alone.
    if (red == kNoColorPart)
        return;
    // Each part is reduced to its low eight bits: a stored 300 becomes 44.
    color = RGB(uint8_t(red), uint8_t(green), uint8_t(blue));
}

// All three parts are written every time, so the default server background goes in as Red 255,
// Green 255, Blue 196.
void WriteColor(Profile& profile, const QString& section, COLORREF color) {
    profile.WriteProfileInt(section, QStringLiteral("Red"), GetRValue(color));
    profile.WriteProfileInt(section, QStringLiteral("Green"), GetGValue(color));
    profile.WriteProfileInt(section, QStringLiteral("Blue"), GetBValue(color));
}

void LoadSettings(Settings& settings, const Profile& profile, const DataProtection& protection) {
    // Fallbacks come from a fresh record, not from the one being filled, so loading over used
    // settings cannot carry an old flag into a missing entry. It also keeps the defaults in one
    // place, the struct itself.
    const Settings defaults;

    settings.setting_address = ReadString(profile, kOverride, "setting_address");

    settings.webdial_addr = ReadString(profile, kWebDial, "webdial_addr");
    settings.webdial_name = ReadString(profile, kWebDial, "webdial_name");
    settings.webdial_path = ReadString(profile, kWebDial, "webdial_path");
    settings.webdial_file = ReadString(profile, kWebDial, "webdial_file");
    settings.webdial_pass_ask =
        ReadFlag(profile, kWebDial, "webdial_pass_ask", defaults.webdial_pass_ask);
    ReadPassword(settings, profile, protection);
    settings.webdial_startup =
        ReadFlag(profile, kWebDial, "webdial_startup", defaults.webdial_startup);

    settings.sound_play = ReadFlag(profile, kServer, "sound_play", defaults.sound_play);
    // The profile deals in signed integers; SaveSettings makes the opposite cast, so the value
    // survives the round trip.
    settings.sound_mode = uint32_t(
        profile.GetProfileInt(kServer, QStringLiteral("sound_mode"), int32_t(defaults.sound_mode)));
    settings.sound_name = ReadString(profile, kServer, "sound_name");
    settings.sound_loop = ReadFlag(profile, kServer, "sound_loop", defaults.sound_loop);
    ReadFont(profile, kServerFont, settings.ServerFont);
    ReadColor(profile, kServerBack, settings.ServerBackGroundColor);
    ReadColor(profile, kServerFore, settings.ServerForeGroundColor);
    settings.sound_use_remote =
        ReadFlag(profile, kServer, "sound_use_remote", defaults.sound_use_remote);

    ReadFont(profile, kUserFont, settings.UserFont);
    ReadColor(profile, kUserBack, settings.UserBackGroundColor);
    ReadColor(profile, kUserFore, settings.UserForeGroundColor);

    settings.defaultuser = ReadString(profile, kUser, "defaultuser");
    settings.allow_any_username =
        ReadFlag(profile, kUser, "allow_any_username", defaults.allow_any_username);
    settings.allow_both_username =
        ReadFlag(profile, kUser, "allow_both_username", defaults.allow_both_username);
    // Only the two known code pages; anything else is the default.
    const int32_t codePage = profile.GetProfileInt(kUser, QStringLiteral("text_codepage"),
                                                   int32_t(defaults.text_codepage));
    // A stored 1252 gives Western; 65001, 0 or 437 all give Utf8.
    settings.text_codepage =
        codePage == int32_t(TextCodePage::Western) ? TextCodePage::Western : TextCodePage::Utf8;

    settings.SessionList = ReadString(profile, kSession, "SessionList");
    const int32_t count = profile.GetProfileInt(kSession, QStringLiteral("SpeedDialCount"), 0);

    // Groups are appended below, so without this a second load would add them to those already in
    // memory.
    settings.speedDialGroups.clear();
    // A count of 3 reads indexes 0 to 2, and a zero or negative count reads none.
    for (int i = 0; i < count && i < kMaxSpeedDialGroups; ++i) {
        settings.speedDialGroups.append(
            {profile.GetProfileString(kSession, EntryName("SpeedDialEntry", i)),
             profile.GetProfileString(kSession, EntryName("SpeedDialMembers", i))});
    }
}

// Changes the profile in memory only; the caller has to write it to disk.
bool SaveSettings(const Settings& settings, Profile& profile, const DataProtection& protection) {
    WriteString(profile, kWebDial, "webdial_addr", settings.webdial_addr);
    WriteString(profile, kWebDial, "webdial_name", settings.webdial_name);
    WriteString(profile, kWebDial, "webdial_path", settings.webdial_path);
    WriteString(profile, kWebDial, "webdial_file", settings.webdial_file);
    WriteFlag(profile, kWebDial, "webdial_pass_ask", settings.webdial_pass_ask);
    // The result is held until the end, so a password that cannot be protected does not stop the
    // remaining settings from being written.
    const bool passwordSaved = WritePassword(settings, profile, protection);
    WriteFlag(profile, kWebDial, "webdial_startup", settings.webdial_startup);

    WriteFlag(profile, kServer, "sound_play", settings.sound_play);
    profile.WriteProfileInt(kServer, QStringLiteral("sound_mode"), int32_t(settings.sound_mode));
    WriteString(profile, kServer, "sound_name", settings.sound_name);
    WriteFlag(profile, kServer, "sound_loop", settings.sound_loop);
    WriteFont(profile, kServerFont, settings.ServerFont);
    WriteColor(profile, kServerBack, settings.ServerBackGroundColor);
    WriteColor(profile, kServerFore, settings.ServerForeGroundColor);
    WriteFlag(profile, kServer, "sound_use_remote", settings.sound_use_remote);

    WriteFont(profile, kUserFont, settings.UserFont);
    WriteColor(profile, kUserBack, settings.UserBackGroundColor);
    WriteColor(profile, kUserFore, settings.UserForeGroundColor);

    WriteString(profile, kUser, "defaultuser", settings.defaultuser);
    WriteFlag(profile, kUser, "allow_any_username", settings.allow_any_username);
    WriteFlag(profile, kUser, "allow_both_username", settings.allow_both_username);
    profile.WriteProfileInt(kUser, QStringLiteral("text_codepage"),
                            int32_t(settings.text_codepage));

    WriteString(profile, kSession, "SessionList", settings.SessionList);
    int index = 0;
    for (const SpeedDialGroup& group : settings.speedDialGroups) {
        profile.WriteProfileString(kSession, EntryName("SpeedDialEntry", index), group.name);
        profile.WriteProfileString(kSession, EntryName("SpeedDialMembers", index), group.members);
        ++index;
    }
    // Written from the number of groups just stored, which is what hides leftovers. If five groups
    // shrink to two, entries 2 to 4 remain in the profile, but a count of 2 keeps LoadSettings
    // from reading them.
    profile.WriteProfileInt(kSession, QStringLiteral("SpeedDialCount"), index);
    return passwordSaved;
}

void LoadSettings(Settings& settings) {
    const QString path = Profile::DefaultPath();
    Profile profile;
    profile.Load(path);
    const DataProtection protection;
    LoadSettings(settings, profile, protection);
    if (const QString problem = PasswordProblem(settings, protection, path); !problem.isEmpty())
        ShowMessage(MessageKind::Warning, problem);
}

QString SaveFailureText(const QString& reason) {
    return QStringLiteral("Your settings could not be saved (") + reason + QStringLiteral(").");
}

bool SaveSettings(const Settings& settings, QString* error) {
    const QString path = Profile::DefaultPath();
    Profile profile;
    profile.Load(path);
    const DataProtection protection;
    if (!SaveSettings(settings, profile, protection))
        ShowMessage(MessageKind::Warning,
                    QStringLiteral("The new FTP password could not be protected, because the key "
                                   "file ") +
                        protection.KeyPath() +
                        QStringLiteral(" cannot be read or created. The password stored before is "
                                       "kept; the new one is not saved."));
    return profile.Save(path, error);
}

void RemoveStaleTemporaryFiles() {
    // The settings file and the key may lie in different directories, so each is searched for in
    // its own.
    for (const QString& path : {Profile::DefaultPath(), DataProtection::DefaultKeyPath()}) {
        const QFileInfo info(path);
        QDir directory = info.dir();
        // Our temporary files are the name, a dot and six letters or digits (mkstemp and
        // QSaveFile both make them so).
        const QString prefix = info.fileName() + u'.';
        // Hidden is needed because on Unix a name that starts with a dot is otherwise left out,
        // and a temporary file takes its beginning from the file it belongs to.
        const QStringList names =
            directory.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            // For a file called app.ini the prefix app.ini. has 8 characters, so only names of 14
            // go on, and app.ini.bak with 11 is passed over. This also makes the tail below
            // exactly six characters.
            if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
                continue;
            const QStringView tail = QStringView(name).sliced(prefix.size());
            // isLetterOrNumber accepts letters of every script, so the limit of 128 narrows it to
            // the ASCII ones that temporary names use.
            const bool ours = std::all_of(tail.begin(), tail.end(), [](QChar c) {
                return c.unicode() < 128 && c.isLetterOrNumber();
            });
            if (ours)
                directory.remove(name);
        }
    }
}

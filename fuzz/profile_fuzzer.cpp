// Feeds arbitrary bytes to the settings file parser, as the store reads its file, and checks
// that what it makes of them is stable: written out and read again, the store is the same
// text, and the settings loaded from it survive a save and a load unchanged.
//
// The key is a fixed one written at start, so protected passwords in the seeds unprotect and
// the decryption path runs on every mutation of them (fuzz/README.md says how to make one).
#include "fuzzsupport.h"
#include "settings/dataprotection.h"
#include "settings/entrylist.h"
#include "settings/profile.h"
#include "settings/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool SameSettings(const Settings& a, const Settings& b) {
    if (a.speedDialGroups.size() != b.speedDialGroups.size())
        return false;
    for (qsizetype i = 0; i < a.speedDialGroups.size(); ++i) {
        if (a.speedDialGroups[i].name != b.speedDialGroups[i].name ||
            a.speedDialGroups[i].members != b.speedDialGroups[i].members)
            return false;
    }
    return a.webdial_addr == b.webdial_addr && a.webdial_name == b.webdial_name &&
           a.webdial_path == b.webdial_path && a.webdial_file == b.webdial_file &&
           a.webdial_pass_ask == b.webdial_pass_ask && a.webdial_startup == b.webdial_startup &&
           a.sound_play == b.sound_play && a.sound_mode == b.sound_mode &&
           a.sound_name == b.sound_name && a.sound_loop == b.sound_loop &&
           std::memcmp(&a.ServerFont, &b.ServerFont, sizeof(LOGFONT)) == 0 &&
           a.ServerBackGroundColor == b.ServerBackGroundColor &&
           a.ServerForeGroundColor == b.ServerForeGroundColor &&
           a.sound_use_remote == b.sound_use_remote &&
           std::memcmp(&a.UserFont, &b.UserFont, sizeof(LOGFONT)) == 0 &&
           a.UserBackGroundColor == b.UserBackGroundColor &&
           a.UserForeGroundColor == b.UserForeGroundColor && a.defaultuser == b.defaultuser &&
           a.allow_any_username == b.allow_any_username &&
           a.allow_both_username == b.allow_both_username && a.SessionList == b.SessionList &&
           a.webdial_pass == b.webdial_pass;
}

// The fuzzing key: 32 bytes 0x00, 0x01, ..., 0x1f.
const DataProtection& Protection() {
    static QTemporaryDir dir;
    static const DataProtection protection = [] {
        const QString path = dir.filePath(QStringLiteral("Kestrova!.key"));
        QFile key(path);
        QByteArray bytes;
        for (char c = 0; c < 32; ++c)
            bytes.append(c);
        if (!key.open(QIODevice::WriteOnly) || key.write(bytes) != bytes.size())
            std::abort();
        return DataProtection(path);
    }();
    return protection;
}

// Building thousands of empty groups teaches nothing about the parser and costs a second
// per input; the bound itself is a unit test's business.
constexpr int32_t kFuzzGroups = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Profile profile;
    profile.Parse(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QString session = QStringLiteral("SessionSetting");
    const QString countName = QStringLiteral("SpeedDialCount");
    if (const int32_t count = profile.GetProfileInt(session, countName, 0); count > kFuzzGroups)
        profile.WriteProfileInt(session, countName, count % (kFuzzGroups + 1));
    const QByteArray written = profile.Serialize();
    Profile reread;
    reread.Parse(written);
    Check(reread.Serialize() == written);

    const DataProtection& protection = Protection();
    Settings loaded;
    LoadSettings(loaded, profile, protection);
    Check(loaded.speedDialGroups.size() <= kMaxSpeedDialGroups);
    Check(loaded.UserFont.lfFaceName[sizeof loaded.UserFont.lfFaceName - 1] == '\0');
    Check(loaded.ServerFont.lfFaceName[sizeof loaded.ServerFont.lfFaceName - 1] == '\0');

    Profile saved = profile;
    SaveSettings(loaded, saved, protection);
    Profile savedReread;
    savedReread.Parse(saved.Serialize());
    Settings again;
    LoadSettings(again, savedReread, protection);
    Check(SameSettings(loaded, again));

    // The history's entries survive being joined again.
    const QStringList entries = SplitEntries(loaded.SessionList);
    Check(SplitEntries(JoinEntries(entries)) == entries);
    return 0;
}

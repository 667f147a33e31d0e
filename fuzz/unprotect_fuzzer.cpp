// Unprotects with a real key: arbitrary bytes as a stored password, and the protected form of
// a password with one change made to it. Nothing but the untouched protected form may give a
// password back, a key other than the one it was made with gives nothing, and a save keeps a
// stored value that cannot be unprotected byte for byte.
//
// Input: a mode byte. Mode bit 0 clear: the rest is a stored webdial_pass (bit 1: stored as a
// string instead of binary). Bit 0 set: the rest is a password; it is protected, then the
// byte at (second byte) is xored with (third byte) and the form cut to (fourth byte) bytes
// short, unless those are zero. The key is fixed (fuzz/README.md), so the seeds' protected
// forms unprotect.
#include "fuzzsupport.h"
#include "settings/dataprotection.h"
#include "settings/profile.h"
#include "settings/settings.h"
#include "settings/settingsstore.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

DataProtection MakeKey(const QTemporaryDir& dir, const char* name, char first) {
    const QString path = dir.filePath(QLatin1String(name));
    QFile key(path);
    QByteArray bytes;
    for (char c = 0; c < 32; ++c)
        bytes.append(char(first + c));
    if (!key.open(QIODevice::WriteOnly) || key.write(bytes) != bytes.size())
        std::abort();
    return DataProtection(path);
}

struct Keys {
    QTemporaryDir dir;
    // 0x00, 0x01, ..., 0x1f: the same key as the profile target's.
    DataProtection mine = MakeKey(dir, "Kestrova!.key", 0);
    DataProtection other = MakeKey(dir, "other.key", 1);
};

const Keys& TheKeys() {
    static const Keys keys;
    return keys;
}

const QString kWebDial = QStringLiteral("WebDialSetting");
const QString kPassword = QStringLiteral("webdial_pass");

// A stored value that does not unprotect survives a load and a save of the settings as it was.
void StoredValue(QByteArrayView stored, bool asString) {
    const Keys& keys = TheKeys();
    Profile profile;
    if (asString)
        profile.WriteProfileString(kWebDial, kPassword, QString::fromLatin1(stored));
    else
        profile.WriteProfileBinary(kWebDial, kPassword, stored);

    const std::optional<QByteArray> plain = keys.mine.Unprotect(stored);
    if (plain) {
        // Only a form made with this key opens, and never with another key.
        Check(stored.startsWith(DataProtection::kMagic) || stored.isEmpty());
        Check(!keys.other.Unprotect(stored) || stored.isEmpty());
    }

    Settings settings;
    LoadSettings(settings, profile, keys.mine);
    if (asString)
        Check(settings.webdial_pass == QString::fromLatin1(stored));
    else if (plain)
        Check(settings.webdial_pass == QString::fromLatin1(*plain));
    else
        Check(settings.webdial_pass.isEmpty());

    Profile saved = profile;
    SaveSettings(settings, saved, keys.mine);
    const Profile::Value* value = saved.Find(kWebDial, kPassword);
    Check(value != nullptr);
    if (!asString && !plain) {
        Check(value->type == Profile::Type::Binary && value->data == stored);
        // Nor does the other key make anything of it.
        Settings other;
        LoadSettings(other, saved, keys.other);
        Check(other.webdial_pass.isEmpty());
    }
    // Whatever was stored, a load of the saved file gives the same password.
    Settings again;
    Profile reread;
    reread.Parse(saved.Serialize());
    LoadSettings(again, reread, keys.mine);
    Check(again.webdial_pass == settings.webdial_pass);
}

void ChangedForm(QByteArrayView password, uint8_t position, uint8_t flip, uint8_t cut) {
    const Keys& keys = TheKeys();
    const std::optional<QByteArray> sealed = keys.mine.Protect(password);
    Check(sealed.has_value());
    Check(password.isEmpty() == sealed->isEmpty());
    Check(!sealed->contains(password.toByteArray()) || password.size() < 8);
    Check(keys.mine.Unprotect(*sealed) == password.toByteArray());
    if (password.isEmpty())
        return;
    Check(!keys.other.Unprotect(*sealed));

    QByteArray changed = *sealed;
    if (flip != 0)
        changed[position % changed.size()] = char(changed[position % changed.size()] ^ flip);
    if (cut != 0)
        changed.chop(qMin<qsizetype>(cut, changed.size()));
    const std::optional<QByteArray> opened = keys.mine.Unprotect(changed);
    if (flip == 0 && cut == 0)
        Check(opened == password.toByteArray());
    else
        Check(!opened || changed.isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const auto* bytes = reinterpret_cast<const char*>(data);
    if ((data[0] & 1) == 0) {
        StoredValue(QByteArrayView(bytes + 1, qsizetype(size - 1)), (data[0] & 2) != 0);
        return 0;
    }
    if (size < 4)
        return 0;
    ChangedForm(QByteArrayView(bytes + 4, qsizetype(size - 4)), data[1], data[2], data[3]);
    return 0;
}

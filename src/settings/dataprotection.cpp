/*
 * Encrypts a secret under a key kept in a file and turns it back again. Protect fetches the key,
 * making one when there is none, and lays out header, nonce and sealed bytes in a single array.
 * Unprotect checks that layout first, then reads the key without creating one and opens the box.
 * The object holds only the path of the key, so the key is read from disk again whenever a call
 * needs it.
 */
#include "settings/dataprotection.h"

#include "settings/profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The array kMagic also holds a closing NUL, which is not part of the stored form; hence 4 and not
// sizeof.
constexpr qsizetype kMagicSize = 4;
// 4 + 1 + 24 = 29 bytes stand before the MAC.
constexpr qsizetype kHeaderSize = kMagicSize + 1 + crypto_secretbox_NONCEBYTES;

// sodium_init returns 1 when the library is already set up, so only a negative result is a
// failure. The static keeps the first answer for the whole run.
bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// write may take only part of the buffer or be interrupted by a signal, so the loop goes on from
// where the last call stopped. The fsync makes success mean that the bytes have reached the file
// before the caller links it into place.
bool WriteAll(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return ::fsync(fd) == 0;
}

} // namespace

DataProtection::DataProtection(QString keyPath) : keyPath(std::move(keyPath)) {}

QString DataProtection::DefaultKeyPath() {
    return Profile::DefaultDirectory() + QStringLiteral("/Kestrova!.key");
}

std::optional<QByteArray> DataProtection::ReadKey() const {
    QFile file(keyPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte more than a key is asked for, so that a longer file gives 33 bytes and is refused
    // instead of being cut to a key.
    const QByteArray key = file.read(crypto_secretbox_KEYBYTES + 1);
    if (key.size() != qsizetype(crypto_secretbox_KEYBYTES))
        return std::nullopt;
    return key;
}

std::optional<QByteArray> DataProtection::ReadOrCreateKey() const {
    if (auto key = ReadKey())
        return key;
    if (QFileInfo::exists(keyPath))
        return std::nullopt; // a file that is not a key is not ours to replace
    QDir().mkpath(QFileInfo(keyPath).absolutePath());

    unsigned char key[crypto_secretbox_KEYBYTES];
    randombytes_buf(key, sizeof key);
    // The key appears whole or not at all: written to a temporary file (mode 0600), then
    // linked into place, which fails when another instance got there first.
    const QByteArray finalPath = QFile::encodeName(keyPath);
    QByteArray temporary = finalPath + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd >= 0) {
        const bool written = WriteAll(fd, key, sizeof key);
        ::close(fd);
        // link never replaces an existing name, so a key made meanwhile by another instance
        // survives.
        const bool linked = written && ::link(temporary.constData(), finalPath.constData()) == 0;
        // Saved at once, because unlink may overwrite errno. It has a meaning only when the write
        // succeeded and link was the call that failed.
        const int linkError = errno;
        ::unlink(temporary.constData());
        if (!linked && written && linkError != EEXIST) {
            // No hard links on this file system: create the file exclusively instead.
            const int direct =
                ::open(finalPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (direct >= 0) {
                const bool ok = WriteAll(direct, key, sizeof key);
                ::close(direct);
                // A partial file left here would count as "not a key" from then on and block the
                // creation of a new one.
                if (!ok)
                    ::unlink(finalPath.constData());
            }
        }
    }
    sodium_memzero(key, sizeof key);
    // Read back from the file and not returned from memory: when another instance won the race,
    // its key is the one that both must use.
    return ReadKey();
}

std::optional<QByteArray> DataProtection::Protect(QByteArrayView plain) const {
    if (plain.isEmpty())
        return QByteArray();
    if (!SodiumReady())
        return std::nullopt;
    const auto key = ReadOrCreateKey();
    if (!key)
        return std::nullopt;
    // A secret of 10 bytes takes 29 + 16 + 10 = 55 bytes.
    QByteArray out(kHeaderSize + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    memcpy(bytes, kMagic, kMagicSize);
    bytes[kMagicSize] = kVersion;
    unsigned char* nonce = bytes + kMagicSize + 1;
    // A fresh nonce for each call, since secretbox must not see the same nonce twice under one
    // key. Protecting the same secret twice therefore gives different bytes.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(bytes + kHeaderSize, reinterpret_cast<const unsigned char*>(plain.data()),
                          plain.size(), nonce,
                          reinterpret_cast<const unsigned char*>(key->constData()));
    return out;
}

DataProtection::KeyState DataProtection::CheckKey() const {
    if (ReadKey())
        return KeyState::Present;
    return QFileInfo::exists(keyPath) ? KeyState::NotAKey : KeyState::Missing;
}

std::optional<QByteArray> DataProtection::Unprotect(QByteArrayView protectedBytes,
                                                    Failure* failure) const {
    const auto fail = [failure](Failure why) -> std::optional<QByteArray> {
        if (failure)
            *failure = why;
        return std::nullopt;
    };
    if (failure)
        *failure = Failure::None;
    if (protectedBytes.isEmpty())
        return QByteArray();
    // The shortest form accepted is 29 + 16 = 45 bytes. The size is tested first, so that the
    // comparisons after it stay inside the array.
    if (protectedBytes.size() < kHeaderSize + qsizetype(crypto_secretbox_MACBYTES) ||
        memcmp(protectedBytes.data(), kMagic, kMagicSize) != 0 ||
        protectedBytes[kMagicSize] != kVersion)
        return fail(Failure::NotProtected);
    if (!SodiumReady())
        return fail(Failure::NotAKey);
    const auto key = ReadKey();
    // ReadKey does not tell why it failed; CheckKey looks again to part a missing file from an
    // unusable one.
    if (!key)
        return fail(CheckKey() == KeyState::Missing ? Failure::NoKey : Failure::NotAKey);
    const auto* bytes = reinterpret_cast<const unsigned char*>(protectedBytes.data());
    const qsizetype cipherSize = protectedBytes.size() - kHeaderSize;
    QByteArray plain(cipherSize - qsizetype(crypto_secretbox_MACBYTES), '\0');
    // The MAC is checked before anything is decrypted, so a changed nonce or ciphertext ends here
    // as WrongKey too, not only a different key.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   bytes + kHeaderSize, cipherSize, bytes + kMagicSize + 1,
                                   reinterpret_cast<const unsigned char*>(key->constData())) != 0)
        return fail(Failure::WrongKey);
    return plain;
}

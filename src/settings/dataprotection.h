#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// Per-user protection of a secret at rest (the FTP password), so that only the same user on
// the same machine can read it back.
//
// The key is 32 random bytes in a file of its own, created with mode 0600 on first use
// (`Kestrova!.key` beside the settings file). The protected form is
//   "KsDP" | version 1 | 24-byte nonce | crypto_secretbox (16-byte MAC + ciphertext).
// An empty secret is protected as no bytes at all, so that no key is made for nothing.
class DataProtection {
public:
    static constexpr char kMagic[] = "KsDP";
    static constexpr char kVersion = 1;

    // Why protected bytes gave no secret.
    enum class Failure {
        None,
        NotProtected, // not a protected form at all
        NoKey,        // the key file is missing
        NotAKey,      // the key file cannot be read as a key
        WrongKey,     // a protected form, but not made with this key
    };
    enum class KeyState { Present, Missing, NotAKey };

    explicit DataProtection(QString keyPath = DefaultKeyPath());

    static QString DefaultKeyPath();
    const QString& KeyPath() const { return keyPath; }

    // The protected bytes; nullopt when the key cannot be read or created.
    std::optional<QByteArray> Protect(QByteArrayView plain) const;
    // The secret; nullopt when the bytes are not a protected form made with this user's key,
    // and then failure (when given) says why.
    std::optional<QByteArray> Unprotect(QByteArrayView protectedBytes,
                                        Failure* failure = nullptr) const;
    // Whether the key file holds a key; nothing is created.
    KeyState CheckKey() const;

private:
    std::optional<QByteArray> ReadKey() const;
    std::optional<QByteArray> ReadOrCreateKey() const;

    QString keyPath;
};

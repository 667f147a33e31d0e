#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// The typed store of sections and values that stands in for the registry of the current user.
//
// It lives in one REGEDIT4 text file, `$XDG_CONFIG_HOME/Veskaro's Software/Kestrova!.reg`
// (XDG_CONFIG_HOME defaulting to ~/.config). Each section is the key
//   [HKEY_CURRENT_USER\Software\Veskaro's Software\Kestrova!\Section]
// and each value one line below it:
//   "name"="text"            string
//   "name"=dword:0000000c    32-bit number
//   "name"=hex:01,02         binary (hex(N): keeps its registry type N)
//   @=...                    the key's unnamed value
// Key and value names match without regard to the case of A-Z, as the registry does; the
// spelling first seen is kept.
//
// Strings are 8-bit: every byte is one Latin-1 character. Inside quotes \" stands for a
// quote and \\ for a backslash; \r, \n and \0 stand for carriage return, line feed and NUL,
// so that every byte of a value round-trips through a line-based file. Any other byte,
// 0x80-0xFF included, is written as it is. On reading, a backslash before any other
// character is kept as a plain backslash.
//
// Reading never fails. A missing or unreadable file is an empty store; lines are separated
// by LF or CR LF; blank lines, lines starting with ';', the "REGEDIT4" header and lines that
// cannot be parsed (an unterminated string or section header, bad hex, a deletion entry)
// are skipped, and values below a section header that cannot be parsed are skipped up to
// the next good header. A hex value may go on over lines ending in a backslash. When a
// value appears twice, the last one counts.
//
// Values of an unexpected type: where a number is expected, a string that is a decimal
// integer (an optional sign, digits, within 32 bits) reads as that number and a hex: or
// hex(4): value of exactly four bytes as its little-endian number; anything else gives the
// default. Where a string is expected, only a string (or a hex(1)/hex(2) string value, up
// to its first NUL) is taken; a number or other binary gives the default.
//
// Save() writes the whole store atomically (a crash leaves the previous file), with mode
// 0600. Everything read from the file and not written since (values of other sections,
// values a user added by hand) is written back as it was; comments and broken lines are
// not kept.
class Profile {
public:
    enum class Type { String, Dword, Binary };
    static constexpr uint32_t kRegBinary = 3;

    struct Value {
        QByteArray name;
        Type type = Type::String;
        uint32_t dword = 0;
        QByteArray data;               // the string's bytes or the binary bytes
        uint32_t hexType = kRegBinary; // the registry type of a binary value
    };

    // The user's file, from the environment.
    static QString DefaultDirectory();
    static QString DefaultPath();
    static QByteArray ApplicationKey();

    // Replaces the contents with those of the file; a missing or unreadable file leaves the
    // store empty. Returns whether the file was read.
    bool Load(const QString& path);
    // Writes the whole store. Returns false, leaving the previous file as it was, when the
    // file cannot be written; error (when given) then tells why, as the system says it.
    bool Save(const QString& path, QString* error = nullptr) const;

    // The file format. Parse replaces the contents.
    void Parse(QByteArrayView bytes);
    QByteArray Serialize() const;

    // The profile functions. section is relative to the application key.
    int32_t GetProfileInt(const QString& section, const QString& entry, int32_t fallback) const;
    QString GetProfileString(const QString& section, const QString& entry,
                             const QString& fallback = QString()) const;
    std::optional<QByteArray> GetProfileBinary(const QString& section, const QString& entry) const;
    void WriteProfileInt(const QString& section, const QString& entry, int32_t value);
    void WriteProfileString(const QString& section, const QString& entry, const QString& value);
    void WriteProfileBinary(const QString& section, const QString& entry, QByteArrayView value);

    // The value as stored, whatever its type.
    const Value* Find(const QString& section, const QString& entry) const;

private:
    struct Key {
        QByteArray path;
        QList<Value> values;
        QHash<QByteArray, qsizetype> index; // lower-cased name -> position in values
    };

    static QByteArray SectionPath(const QString& section);
    const Key* FindKey(const QByteArray& path) const;
    Key& KeyFor(const QByteArray& path);
    static void Store(Key& key, Value value);
    void Write(const QString& section, const QString& entry, Value value);

    QList<Key> keys;
    QHash<QByteArray, qsizetype> keyIndex; // lower-cased path -> position in keys
};

#include "settings/profile.h"

#include "platform/latin1.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

constexpr char kRoot[] = "HKEY_CURRENT_USER\\Software\\Veskaro's Software\\Kestrova!";
// Long binary values go on over lines as regedit writes them.
constexpr int kHexLineWidth = 76;
constexpr char kHexDigits[] = "0123456789abcdef";

// Makes the form under which names are kept in the hashes. Bytes from 0x80 up are not folded, so
// accented letters differ by case.
QByteArray Lowered(QByteArrayView text) {
    QByteArray lowered(text.data(), text.size());
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return lowered;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

QByteArrayView TrimmedLeft(QByteArrayView text) {
    qsizetype start = 0;
    while (start < text.size() && IsBlank(text[start]))
        ++start;
    return text.sliced(start);
}

QByteArrayView Trimmed(QByteArrayView text) {
    text = TrimmedLeft(text);
    qsizetype end = text.size();
    while (end > 0 && IsBlank(text[end - 1]))
        --end;
    return text.first(end);
}

// prefix is lower case.
bool StartsWithNoCase(QByteArrayView text, QByteArrayView prefix) {
    // Without this test the loop would read past the end of a short text.
    if (text.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// The value of a digit, or -1 for another character; callers use the sign as the test.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads a quoted string starting at text[pos] == '"'. Returns the position after the closing
// quote, or -1 when the string is not terminated.
qsizetype ReadQuoted(QByteArrayView text, qsizetype pos, QByteArray& out) {
    // out is emptied first and may hold part of the string when -1 is returned, so it counts only
    // on success. For "a\"b" the result is 6, with a"b in out.
    out.clear();
    for (qsizetype i = pos + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"')
            return i + 1;
        // A backslash as the very last byte has nothing to escape and is copied; the string then
        // ends unterminated.
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        switch (text[i + 1]) {
        case '"':
        case '\\':
            out += text[i + 1];
            ++i;
            break;
        case 'r':
            out += '\r';
            ++i;
            break;
        case 'n':
            out += '\n';
            ++i;
            break;
        case '0':
            out += '\0';
            ++i;
            break;
        default:
            // Only the backslash is consumed here; the character after it goes through the loop as
            // usual.
            out += c; // a stray backslash stands for itself
            break;
        }
    }
    return -1;
}

// Each escape written here is one that ReadQuoted undoes. CR, LF and NUL must not go out raw: a
// raw line feed would split the value over two lines, and Parse would drop it.
void AppendQuoted(QByteArray& out, QByteArrayView text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            out += c;
            break;
        }
    }
    out += '"';
}

// A whole decimal integer within 32 bits (signed or unsigned), as a DWORD.
std::optional<uint32_t> DecimalNumber(QByteArrayView text) {
    bool negative = false;
    qsizetype i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // A sign alone, or no text, is not a number.
    if (i == text.size())
        return std::nullopt;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        // The value is at most 0xFFFFFFFF before this step, so ten times it plus a digit cannot
        // overflow 64 bits.
        value = value * 10 + uint64_t(text[i] - '0');
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    if (negative) {
        // The lowest negative number is -2147483648, whose magnitude is 0x80000000.
        if (value > 0x80000000ull)
            return std::nullopt;
        // Negation modulo 2^32 gives the two's complement form: "-1" becomes 0xFFFFFFFF, the same
        // DWORD as "4294967295".
        return uint32_t(0u - uint32_t(value));
    }
    return uint32_t(value);
}

// The lines of the file, LF or CR LF.
class LineReader {
public:
    // Only a view is held, so the bytes must outlive the reader and the lines it returns.
    explicit LineReader(QByteArrayView bytes) : bytes(bytes) {}
    bool AtEnd() const { return pos >= bytes.size(); }
    qsizetype Position() const { return pos; }
    void Seek(qsizetype position) { pos = position; }
    // Must not be called once AtEnd is true, since pos may then lie past the bytes.
    QByteArrayView Next() {
        qsizetype end = bytes.indexOf('\n', pos);
        if (end < 0)
            end = bytes.size();
        QByteArrayView line = bytes.sliced(pos, end - pos);
        // After a last line without a line feed this is one past the size, which AtEnd accepts. A
        // file ending in a line feed gives no extra empty line.
        pos = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        return line;
    }

private:
    QByteArrayView bytes;
    qsizetype pos = 0;
};

// Hex bytes "01,02,..." of one line into out. Sets more when the line ends in a backslash.
bool ReadHexLine(QByteArrayView text, QByteArray& out, bool& more) {
    // Bytes are appended to out and not put in place of it, so that continuation lines add to the
    // same value. After a failure out may hold some bytes of the bad line, and the caller drops
    // them. An empty text is valid and adds nothing, which makes "hex:" an empty binary value.
    more = false;
    text = Trimmed(text);
    if (text.endsWith('\\')) {
        more = true;
        text = Trimmed(text.first(text.size() - 1));
    }
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        int digits = 0;
        int byte = 0;
        while (i < text.size() && HexDigit(text[i]) >= 0) {
            // One or two digits make a byte: "1,02" gives 01 and 02, while "012" is refused.
            if (++digits > 2)
                return false;
            byte = byte * 16 + HexDigit(text[i]);
            ++i;
        }
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        // Catches an empty place between commas, as in "01,,02", and characters that are not hex
        // digits.
        if (digits == 0)
            return false;
        out += char(byte);
        if (i == text.size())
            break;
        if (text[i] != ',')
            return false;
        ++i;
        // A comma at the very end is allowed (before a continuation).
        if (Trimmed(text.sliced(i)).isEmpty())
            break;
    }
    return true;
}

void AppendValue(QByteArray& out, const Profile::Value& value) {
    qsizetype lineStart = out.size();
    // An empty name is written as '@', even if it was read as a pair of quotes; both mean the
    // unnamed value.
    if (value.name.isEmpty())
        out += '@';
    else
        AppendQuoted(out, value.name);
    out += '=';
    switch (value.type) {
    case Profile::Type::String:
        AppendQuoted(out, value.data);
        break;
    case Profile::Type::Dword:
        out += "dword:";
        // Padded to eight digits: 12 is written as 0000000c.
        out += QByteArray::number(value.dword, 16).rightJustified(8, '0');
        break;
    case Profile::Type::Binary:
        if (value.hexType == Profile::kRegBinary)
            out += "hex:";
        else
            out += "hex(" + QByteArray::number(value.hexType, 16) + "):";
        for (qsizetype i = 0; i < value.data.size(); ++i) {
            if (i > 0) {
                out += ',';
                // Tested after the comma, so a line is broken only between bytes, and the comma
                // stays before the backslash as ReadHexLine allows.
                if (out.size() - lineStart >= kHexLineWidth) {
                    out += "\\\r\n  ";
                    // The two blanks of the indent count towards the width. A continuation thus
                    // holds 25 bytes: 2 + 25 * 3 = 77 is the first length to reach 76.
                    lineStart = out.size() - 2;
                }
            }
            const auto byte = uint8_t(value.data[i]);
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 15];
        }
        break;
    }
    out += "\r\n";
}

} // namespace

QString Profile::DefaultDirectory() {
    // Only an absolute XDG_CONFIG_HOME counts; otherwise ~/.config.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Veskaro's Software");
}

QString Profile::DefaultPath() {
    return DefaultDirectory() + QStringLiteral("/Kestrova!.reg");
}

QByteArray Profile::ApplicationKey() {
    return QByteArray(kRoot);
}

bool Profile::Load(const QString& path) {
    // Emptied before the file is opened, so that a failed load does not leave the old contents
    // behind.
    keys.clear();
    keyIndex.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    Parse(file.readAll());
    return true;
}

bool Profile::Save(const QString& path, QString* error) const {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    const auto failed = [&file, error] {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    };
    // Unbuffered, so that a write that finds the disk full fails here: a buffered one fails
    // only in commit()'s flush, which Qt does not notice, and an empty file would replace the
    // settings.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed();
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return failed();
    const QByteArray bytes = Serialize();
    if (file.write(bytes) != bytes.size())
        return failed();
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void Profile::Parse(QByteArrayView bytes) {
    keys.clear();
    keyIndex.clear();
    LineReader reader(bytes);
    // Points into keys, whose elements may move when a key is added. That happens only in KeyFor,
    // whose result is assigned here at once.
    Key* current = nullptr;
    QByteArray name;
    QByteArray text;
    while (!reader.AtEnd()) {
        const QByteArrayView line = Trimmed(reader.Next());
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            current = nullptr;
            // The size test refuses "[]", which has no path.
            if (line.size() < 3 || !line.endsWith(']') || line[1] == '-')
                continue; // broken or a deletion: what follows belongs to no key
            current = &KeyFor(line.sliced(1, line.size() - 2).toByteArray());
            continue;
        }
        // The REGEDIT4 header is passed over here too, as it begins with neither character.
        if (!current || (line[0] != '"' && line[0] != '@'))
            continue;

        // The position just after '@'; a quoted name sets its own below.
        qsizetype pos = 1;
        if (line[0] == '"') {
            pos = ReadQuoted(line, 0, name);
            if (pos < 0)
                continue;
        } else {
            name.clear();
        }
        const QByteArrayView rest = Trimmed(line.sliced(pos));
        if (!rest.startsWith('='))
            continue;
        const QByteArrayView data = TrimmedLeft(rest.sliced(1));

        Value value;
        value.name = name;
        if (data.startsWith('"')) {
            const qsizetype end = ReadQuoted(data, 0, text);
            // Anything but blanks after the closing quote makes the line invalid.
            if (end < 0 || !Trimmed(data.sliced(end)).isEmpty())
                continue;
            value.type = Type::String;
            value.data = text;
        } else if (StartsWithNoCase(data, "dword:")) {
            const QByteArrayView digits = Trimmed(data.sliced(6));
            // At most eight digits, so the number fits in 32 bits. Fewer are accepted: "dword:c"
            // is 12.
            if (digits.isEmpty() || digits.size() > 8)
                continue;
            uint32_t number = 0;
            bool ok = true;
            for (const char c : digits) {
                const int digit = HexDigit(c);
                ok = ok && digit >= 0;
                // A bad digit counts as 0 only to let the loop finish; ok makes sure that the
                // number is then not used.
                number = number * 16 + uint32_t(digit < 0 ? 0 : digit);
            }
            if (!ok)
                continue;
            value.type = Type::Dword;
            value.dword = number;
        } else if (StartsWithNoCase(data, "hex")) {
            QByteArrayView hex = data.sliced(3);
            uint32_t hexType = kRegBinary;
            if (hex.startsWith('(')) {
                const qsizetype close = hex.indexOf(')');
                // The position counts from the '(', so 2 to 9 means one to eight digits inside. A
                // missing ')' gives -1 and fails as well.
                if (close < 2 || close > 9)
                    continue;
                hexType = 0;
                bool ok = true;
                for (const char c : hex.sliced(1, close - 1)) {
                    ok = ok && HexDigit(c) >= 0;
                    hexType = hexType * 16 + uint32_t(HexDigit(c) < 0 ? 0 : HexDigit(c));
                }
                if (!ok)
                    continue;
                hex = hex.sliced(close + 1);
            }
            if (!hex.startsWith(':'))
                continue;
            QByteArray binary;
            bool more = false;
            bool ok = ReadHexLine(hex.sliced(1), binary, more);
            while (ok && more) {
                // A backslash on the last line promises more bytes that do not come, so the value
                // is dropped.
                if (reader.AtEnd()) {
                    ok = false;
                    break;
                }
                // A continuation that does not parse is read again as a line of its own.
                const qsizetype at = reader.Position();
                ok = ReadHexLine(reader.Next(), binary, more);
                if (!ok)
                    reader.Seek(at);
            }
            if (!ok)
                continue;
            value.type = Type::Binary;
            value.hexType = hexType;
            value.data = binary;
        } else {
            continue; // a deletion ("name"=-) or something unknown
        }
        Store(*current, std::move(value));
    }
}

QByteArray Profile::Serialize() const {
    // A size estimate to spare reallocations: three characters for each data byte cover "xx," in
    // hex. Escapes and line breaks may exceed it, and the array then simply grows.
    qsizetype size = 16;
    for (const Key& key : keys) {
        size += key.path.size() + 8;
        for (const Value& value : key.values)
            size += value.name.size() + 3 * value.data.size() + 32;
    }
    QByteArray out;
    out.reserve(size);
    out += "REGEDIT4\r\n";
    for (const Key& key : keys) {
        out += "\r\n[";
        out += key.path;
        out += "]\r\n";
        for (const Value& value : key.values)
            AppendValue(out, value);
    }
    return out;
}

int32_t Profile::GetProfileInt(const QString& section, const QString& entry,
                               int32_t fallback) const {
    // The fallback serves both for a missing value and for one that cannot be read as a number.
    const Value* value = Find(section, entry);
    if (!value)
        return fallback;
    switch (value->type) {
    case Type::Dword:
        // The DWORD is taken as signed, so ffffffff reads as -1 and a negative number given to
        // WriteProfileInt comes back unchanged.
        return int32_t(value->dword);
    case Type::String:
        if (const auto number = DecimalNumber(value->data))
            return int32_t(*number);
        return fallback;
    case Type::Binary:
        if (value->data.size() == 4 && (value->hexType == kRegBinary || value->hexType == 4)) {
            const auto* b = reinterpret_cast<const uint8_t*>(value->data.constData());
            // The lowest byte comes first: 0c,00,00,00 is 12. The casts to uint32_t keep the shift
            // by 24 out of the sign bit of an int.
            return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                           uint32_t(b[3]) << 24);
        }
        return fallback;
    }
    return fallback;
}

QString Profile::GetProfileString(const QString& section, const QString& entry,
                                  const QString& fallback) const {
    const Value* value = Find(section, entry);
    if (!value)
        return fallback;
    if (value->type == Type::String)
        return BytesToText(value->data);
    if (value->type == Type::Binary && (value->hexType == 1 || value->hexType == 2)) {
        const qsizetype nul = value->data.indexOf('\0');
        // For the bytes 61,62,00 the text is "ab"; without a NUL the whole value is taken.
        return BytesToText(nul < 0 ? QByteArrayView(value->data) : value->data.first(nul));
    }
    return fallback;
}

std::optional<QByteArray> Profile::GetProfileBinary(const QString& section,
                                                    const QString& entry) const {
    const Value* value = Find(section, entry);
    // The registry type is not looked at, so hex(7) data is returned as well. nullopt means no
    // binary value, whereas an empty array is a value without bytes.
    if (!value || value->type != Type::Binary)
        return std::nullopt;
    return value->data;
}

void Profile::WriteProfileInt(const QString& section, const QString& entry, int32_t number) {
    Value value;
    value.type = Type::Dword;
    // The name is left empty here and in the two functions below; Write fills it in.
    value.dword = uint32_t(number);
    Write(section, entry, std::move(value));
}

void Profile::WriteProfileString(const QString& section, const QString& entry,
                                 const QString& text) {
    Value value;
    value.type = Type::String;
    value.data = TextToBytes(text);
    Write(section, entry, std::move(value));
}

void Profile::WriteProfileBinary(const QString& section, const QString& entry,
                                 QByteArrayView bytes) {
    Value value;
    value.type = Type::Binary;
    // hexType keeps its default, so writing over a hex(N) value turns it into plain hex.
    value.data = bytes.toByteArray();
    Write(section, entry, std::move(value));
}

// The pointer leads into the store and may dangle after the next write, Parse or Load. Use it at
// once or copy the value.
const Profile::Value* Profile::Find(const QString& section, const QString& entry) const {
    const Key* key = FindKey(SectionPath(section));
    if (!key)
        return nullptr;
    const auto it = key->index.constFind(Lowered(TextToBytes(entry)));
    return it == key->index.constEnd() ? nullptr : &key->values[*it];
}

QByteArray Profile::SectionPath(const QString& section) {
    QByteArray path(kRoot);
    // An empty section means the application key itself.
    if (!section.isEmpty())
        path += '\\' + TextToBytes(section);
    return path;
}

const Profile::Key* Profile::FindKey(const QByteArray& path) const {
    const auto it = keyIndex.constFind(Lowered(path));
    return it == keyIndex.constEnd() ? nullptr : &keys[*it];
}

Profile::Key& Profile::KeyFor(const QByteArray& path) {
    const QByteArray lowered = Lowered(path);
    const auto it = keyIndex.constFind(lowered);
    if (it != keyIndex.constEnd())
        return keys[*it];
    // The index goes in before the key is appended, while the size is still the position of the
    // new key. Positions stay valid because keys are never removed one by one, only cleared
    // together with this hash.
    keyIndex.insert(lowered, keys.size());
    keys.append(Key{path, {}, {}});
    // The reference holds until the next key is added, which may move the list.
    return keys.last();
}

void Profile::Store(Key& key, Value value) {
    const QByteArray lowered = Lowered(value.name);
    const auto it = key.index.constFind(lowered);
    if (it != key.index.constEnd()) {
        value.name = key.values[*it].name; // the first spelling stays
        // The whole value is replaced, type included, at its old place in the list. A number
        // written over a string leaves nothing of the string.
        key.values[*it] = std::move(value);
        return;
    }
    // As in KeyFor, the size before the append is the new position.
    key.index.insert(lowered, key.values.size());
    key.values.append(std::move(value));
}

void Profile::Write(const QString& section, const QString& entry, Value value) {
    value.name = TextToBytes(entry);
    // Creates the section on the first write to it; the reading functions use FindKey and never
    // add one.
    Store(KeyFor(SectionPath(section)), std::move(value));
}

#include "options/autostartentry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// The Exec key's quoting: an argument with a reserved character goes in double quotes, with
// ", `, $ and \ escaped; then the value's own escape doubles every backslash. "%" introduces
// field codes and is written "%%".
QString ExecValue(const QString& program) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString argument = program;
    // "%" is not in the reserved list, so it is doubled without causing quotes: /opt/50% becomes
    // /opt/50%%.
    argument.replace(u'%', QStringLiteral("%%"));
    bool quote = false;
    for (QChar c : argument)
        quote = quote || reserved.contains(c);
    if (quote) {
        QString quoted;
        for (QChar c : argument) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                quoted += u'\\';
            quoted += c;
        }
        argument = u'"' + quoted + u'"';
    }
    // Has to follow the quoting, so that the backslashes added there are doubled too: a$b becomes
    // "a\$b" and then "a\\$b", and a single backslash in the path ends up as four.
    argument.replace(u'\\', QStringLiteral("\\\\"));
    return argument;
}

} // namespace

QString AutostartEntry::Path() {
    // Only an absolute XDG_CONFIG_HOME counts, as for the settings file.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart/kestrova.desktop");
}

QByteArray AutostartEntry::Contents(const QString& program) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Kestrova!\n"
                          "Comment=Chat with UNIX talk and ytalk users and with each other\n"
                          "Exec=%1\n"
                          "Icon=%2\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(ExecValue(program), IconFor(program))
        .toUtf8();
}

QString AutostartEntry::IconFor(const QString& program) {
    static const QString themeName = QStringLiteral("kestrova");
    static const QString largest = QStringLiteral("icons/hicolor/256x256/apps/kestrova.png");
    const QDir above(QFileInfo(program).absolutePath() + QStringLiteral("/.."));
    if (QFileInfo::exists(above.filePath(QStringLiteral("share/") + largest)))
        return themeName;
    // A build tree: the program in src/ (or tests/), its icons drawn into packaging/.
    const QString drawn = above.filePath(QStringLiteral("packaging/") + largest);
    if (QFileInfo::exists(drawn))
        return QFileInfo(drawn).canonicalFilePath();
    return themeName;
}

bool AutostartEntry::IsEnabled() {
    QFile file(Path());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Only lines of the [Desktop Entry] group count; the same keys in another group are passed
    // over.
    bool inEntry = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('['))
            inEntry = line == "[Desktop Entry]";
        else if (inEntry && (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false"))
            return false;
    }
    return true;
}

bool AutostartEntry::Set(bool enabled, const QString& program) {
    const QString path = Path();
    // An entry that is already absent counts as success.
    if (!enabled)
        return !QFileInfo::exists(path) || QFile::remove(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // The text goes to a temporary file that commit() renames over the old entry, so a failure
    // leaves the old one intact. commit() also reports an earlier failed write. A successful one
    // replaces the whole file, including any line that had switched the entry off.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(Contents(program));
    return file.commit();
}

#pragma once

#include <QByteArray>
#include <QString>

// The XDG autostart entry that starts the program when the user logs in:
// $XDG_CONFIG_HOME/autostart/kestrova.desktop (XDG_CONFIG_HOME defaulting to ~/.config).
class AutostartEntry {
public:
    static QString Path();
    // The entry exists and the desktop is not told to skip it (Hidden, or GNOME's switch).
    static bool IsEnabled();
    // Writes the entry, which starts program, or removes it. False when that failed.
    static bool Set(bool enabled, const QString& program);
    // The entry's text for program (an absolute path), quoted as desktop entries want.
    static QByteArray Contents(const QString& program);
    // The Icon value that resolves for program: the theme name where an installed copy's
    // icons sit beside it (<prefix>/share/icons), the icon file a build tree drew for it, else
    // the theme name.
    static QString IconFor(const QString& program);
};

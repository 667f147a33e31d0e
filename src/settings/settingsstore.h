#pragma once

#include "platform/logfont.h"
#include "settings/settings.h"

#include <QString>

class DataProtection;
class Profile;

// Moves Settings between memory and the profile. Settings are saved as a whole, never
// piecemeal.

// More speed-dial groups than this are not made from a stored count, which could otherwise
// ask for billions of empty groups.
constexpr int kMaxSpeedDialGroups = 10000;

// Every field from the profile, replacing what is in memory. Values that are missing or
// cannot be read give the defaults; both fonts and the colours keep what they hold unless the
// profile sets them. A webdial_pass stored as a string is taken as the password; protected
// bytes that cannot be unprotected give an empty password, and are remembered as they are
// (webdial_pass_stored) so that a save keeps them.
void LoadSettings(Settings& settings, const Profile& profile, const DataProtection& protection);
// Every field but setting_address into the profile (fonts only when chosen); group values of
// a longer earlier list and anything else already in the profile stay. The password goes in
// protected. A password the user did not change is written back as it was stored, even when
// it cannot be unprotected here. A changed one that cannot be protected leaves the stored
// value as it was, never the text: then, and only then, the result is false.
bool SaveSettings(const Settings& settings, Profile& profile, const DataProtection& protection);

// The user's own file and key, as named by the environment. Loading says in one message box
// which file is wrong when the stored password cannot be read or the key file is not a key.
// Saving reads the file again first, so that values it does not write stay as they are on
// disk; it says so in a message box when a changed password cannot be protected, and returns
// false, leaving the previous file intact, when the file cannot be written; error (when
// given) then holds the reason, as the system gives it (for example "No space left on
// device").
void LoadSettings(Settings& settings);
bool SaveSettings(const Settings& settings, QString* error = nullptr);
// "Your settings could not be saved (<reason>)."
QString SaveFailureText(const QString& reason);

// Removes what a save or the making of the key left behind when the program was killed in
// the middle: the temporary files beside the settings file and the key. For start-up, while
// this instance holds the single-instance lock.
void RemoveStaleTemporaryFiles();

void ReadFont(const Profile& profile, const QString& section, LOGFONT& font);
void WriteFont(Profile& profile, const QString& section, const LOGFONT& font);
void ReadColor(const Profile& profile, const QString& section, COLORREF& color);
void WriteColor(Profile& profile, const QString& section, COLORREF color);

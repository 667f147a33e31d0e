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
// bytes that cannot be unprotected give an empty password.
void LoadSettings(Settings& settings, const Profile& profile, const DataProtection& protection);
// Every field but setting_address into the profile (fonts only when chosen); group values of
// a longer earlier list and anything else already in the profile stay. The password goes in
// protected; when it cannot be protected an empty value is stored instead, never the text.
void SaveSettings(const Settings& settings, Profile& profile, const DataProtection& protection);

// The user's own file and key, as named by the environment. Saving reads the file again
// first, so that values it does not write stay as they are on disk; it returns false, leaving
// the previous file intact, when the file cannot be written.
void LoadSettings(Settings& settings);
bool SaveSettings(const Settings& settings);

void ReadFont(const Profile& profile, const QString& section, LOGFONT& font);
void WriteFont(Profile& profile, const QString& section, const LOGFONT& font);
void ReadColor(const Profile& profile, const QString& section, COLORREF& color);
void WriteColor(Profile& profile, const QString& section, COLORREF color);

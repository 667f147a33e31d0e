#pragma once

#include "platform/logfont.h"

#include <QByteArray>
#include <QList>
#include <QString>

// How the user's text goes to the parties and into the log, by its Windows code page number,
// as the settings file stores it.
enum class TextCodePage : uint32_t {
    Utf8 = 65001,
    Western = 1252, // Windows-1252
};

// One speed-dial group: its name as shown and its members in the entry-list format.
struct SpeedDialGroup {
    QString name;
    QString members;
};

// webdial_pass as the store holds it: the value as it was read or last written and the
// password it gave, so that a save never replaces a stored secret that it cannot protect again.
struct StoredPassword {
    enum class Form {
        None,      // nothing stored
        Plain,     // a string, written by hand
        Protected, // binary: a protected form, or bytes that do not unprotect
        Other,     // a value of another type, left to the profile
    };
    Form form = Form::None;
    QByteArray bytes;
    QString password; // empty when the bytes could not be unprotected
    bool readable = true;
    // Why protected bytes gave no password (a DataProtection::Failure), 0 when they did.
    int failure = 0;
};

// The one process-wide record of persistent options. Each field is named after its stored
// value; the defaults are those of an empty store.
struct Settings {
    // Override
    QString setting_address;

    // WebDialSetting
    QString webdial_addr;
    QString webdial_name;
    QString webdial_path;
    QString webdial_file;
    bool webdial_pass_ask = true;
    QString webdial_pass; // plain in memory; protected in the store
    // What the store holds for webdial_pass. Kept up to date by saves made from a const
    // record, hence mutable; nothing else touches it.
    mutable StoredPassword webdial_pass_stored;
    bool webdial_startup = false;

    // ServerSetting and the remote parties' font and colours
    bool sound_play = true;
    uint32_t sound_mode = 0; // 0: the system beep; 1: the file sound_name
    QString sound_name;
    bool sound_loop = false;
    LOGFONT ServerFont;
    COLORREF ServerBackGroundColor = RGB(255, 255, 196);
    COLORREF ServerForeGroundColor = RGB(0, 0, 0);
    bool sound_use_remote = true;

    // The local user's font and colours
    LOGFONT UserFont;
    COLORREF UserBackGroundColor = RGB(255, 255, 255);
    COLORREF UserForeGroundColor = RGB(0, 0, 0);

    // UserSetting
    QString defaultuser;
    bool allow_any_username = false;
    bool allow_both_username = true;
    TextCodePage text_codepage = TextCodePage::Utf8; // "Send text as"

    // SessionSetting: the history (entry-list format, newest first) and the speed-dial groups
    QString SessionList;
    QList<SpeedDialGroup> speedDialGroups;
};

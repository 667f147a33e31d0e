/*
 * Holds the program's fixed texts in one table and looks them up by numeric id. Dialog messages,
 * tooltips and command prompts share that table, so string ids and command ids must not overlap.
 * LoadString is the way in for other code; it returns the stored text without filling placeholders
 * or splitting prompts, which is left to the caller. Texts that announce an exit do not cause one:
 * RefreshIdentity, for example, shows such a message and returns false, and its caller has to act
 * on that.
 */
#include "res/strings.h"

#include "res/resource.h"

#include <QHash>

namespace {

// The table lives inside a function so that it is built on the first look-up. A look-up made while
// other static objects are still being constructed therefore finds it complete, which a
// namespace-level table could not promise.
const QHash<int, QString>& StringTable() {
    // Adding a text takes an id in resource.h and an entry here. QHash keeps one value per key, so
    // two entries with the same number would leave only one text reachable. Control ids are
    // unsuitable as keys because some repeat: IDC_SETUP_WEBDIAL_ADDR and IDC_UPLOAD_PATH are both
    // 1076. Adjacent literals are joined as they stand, so a piece that ends between words needs
    // its trailing space. In messages "\n" is a line break, but in command prompts it separates
    // two parts; ID_CLOSE_WINDOW has none and so carries no tooltip part.
    static const QHash<int, QString> table = {
        {IDS_SOCKETS_INIT_FAILED,
         QStringLiteral("I was unable to initialize Windows sockets (WinSock).\r\n For any Windows "
                        "application to access Internet features, WinSock must be available and "
                        "functional.\r\nI will now exit.")},
        {IDS_MEMORY_FORMAT, QStringLiteral("%lu KB")},
        {IDS_VERSION_LINE, QStringLiteral("Kestrova! Version 1.10 build 67")},
        {IDS_APP_TITLE, QStringLiteral("Kestrova!")},
        {IDS_NO_HOSTNAME,
         QStringLiteral("I was unable to determine the hostname of your computer.\r\nThe hostname "
                        "is required during communications with other computers, so I have to "
                        "exit now.")},
        {IDS_NO_HOST_ADDRESS,
         QStringLiteral("I was unable to determine the full Internet address of your "
                        "computer.\r\nThe address is required during communications with other "
                        "computers, so I have to exit now.")},
        {IDS_NO_USERNAME,
         QStringLiteral("Since I was unable to determine your username, please go to the Options "
                        "window and give yourself an username you want others to call you by.")},
        {IDS_NO_TALK_SERVICES,
         QStringLiteral("I was unable to start any talk services.\nTo do so, I require an active "
                        "Internet connection.\r\nAlso, only one talk application can be active at "
                        "any given time.\nIf this is the case, then close the offending program "
                        "and restart Kestrova!\r\nI will now exit.")},
        {IDS_SOME_PORTS_FAILED,
         QStringLiteral("I was unable to open some of the talk service ports.\r\nAs a result, some "
                        "talk users might not be able to talk with you.")},
        {IDS_TIP_ADDRESS, QStringLiteral("Type in the address of the party, or select it from "
                                         "the history list.")},
        {IDS_TIP_SPEED_DIAL, QStringLiteral("Select a group to call everyone in it, or just an "
                                            "entry to call one person")},
        {IDS_TIP_TTY, QStringLiteral("Optional: Useful only for UNIX compatibility.")},
        {IDS_TIP_CREATE_GROUP, QStringLiteral("Add a new conference group to the speed dial")},
        {IDS_TIP_DELETE_GROUP,
         QStringLiteral("Delete the selected conference group from the speed dial")},
        {IDS_TIP_MODIFY_GROUP,
         QStringLiteral("Modify the members of the selected conference group")},
        {IDS_TIP_SPEED_DIAL_PAGE,
         QStringLiteral("To edit an entry, select it. Then click it once and wait a second")},
        {IDS_TIP_GROUP_NAME, QStringLiteral("The name of the group")},
        {IDS_TIP_GROUP_MEMBERS,
         QStringLiteral("To edit an entry, select it. Then click it and wait a second")},
        {IDS_TIP_NEW_ENTRY, QStringLiteral("Add a \"blank\" entry into the list above.")},
        {IDS_TIP_USERNAME,
         QStringLiteral("If you don't want to use your default name, change it here.")},
        {IDS_TIP_NEED_USERNAME, QStringLiteral("You have to enter a username for yourself here.")},
        {IDS_IDLE_MESSAGE, QStringLiteral("Ready")},
        // Command prompts: status bar text, then "\n" and the toolbar tooltip.
        {ID_FILE_NEW_PARTY,
         QStringLiteral("Adds a new party to the current conversation\nAdd a new party")},
        {ID_FILE_SAVE_AS,
         QStringLiteral("Saves the current conversation(s) to a file\nSave Session As")},
        {ID_CLOSE_WINDOW, QStringLiteral("Closes the current window")},
        {ID_EDIT_COPY, QStringLiteral("Copy the selection and put it on the Clipboard\nCopy")},
        {ID_EDIT_PASTE, QStringLiteral("Insert Clipboard contents\nPaste")},
        {ID_CLEAR_LINE, QStringLiteral("Clears the last line typed\nClear Line")},
        {ID_CLEAR_WORD, QStringLiteral("Clear the last word typed\nClear Word")},
        {ID_SEND_BEEP, QStringLiteral("Beep the remote party\nSend Beep")},
        {ID_EDIT_SELECT_ALL, QStringLiteral("Select the entire text\nSelect All")},
        {ID_OPTIONS, QStringLiteral("Changes program options\nOptions")},
        {ID_APP_ABOUT, QStringLiteral("Display program information, version number and "
                                      "copyright\nAbout")},
        // Options sheet
        {IDS_SETUP_CAPTION, QStringLiteral("Settings for Kestrova!")},
        {IDS_TIP_SETUP_FONT,
         QStringLiteral("Change the font and foreground color of the chat screen")},
        {IDS_TIP_SETUP_BACKGROUND,
         QStringLiteral("Change the background color of the chat screen")},
        {IDS_TIP_SETUP_TEST_SOUND, QStringLiteral("Play a sample of the current sound setting")},
        {IDS_TIP_SETUP_CHOOSE_SOUND,
         QStringLiteral("Choose a file to play when a remote party calls")},
        {IDS_TIP_SETUP_DELETE_HISTORY,
         QStringLiteral("Delete the selected entry from the history list")},
        {IDS_TIP_SETUP_WEBDIAL_ADDR,
         QStringLiteral("*Required* The address of the FTP/WWW server to save the data to.")},
        {IDS_TIP_SETUP_WEBDIAL_NAME, QStringLiteral("Leave blank for anonymous FTP")},
        {IDS_TIP_SETUP_WEBDIAL_PASS,
         QStringLiteral("(Optional) The password is stored encrypted. Leave blank for "
                        "anonymous FTP")},
        {IDS_TIP_SETUP_WEBDIAL_PATH,
         QStringLiteral("(Optional) Remote directory to save to. Kestrova will not create "
                        "directories!")},
        {IDS_TIP_SETUP_WEBDIAL_FILE,
         QStringLiteral("*Required* The page name to save to. Note: Existing files will be "
                        "overwritten!")},
    };
    // Returned by const reference, so a look-up neither copies the table nor can add entries to
    // it. The reference stays valid because the table is static.
    return table;
}

} // namespace

// Gives the text for an id exactly as stored. IDS_MEMORY_FORMAT yields "%lu KB" with the marker
// still in it, so the caller must format it with an unsigned long before showing it.
QString LoadString(int id) {
    // An id without an entry gives an empty string, not an error. ID_FILE_SAVE is one such id, so
    // a caller that needs visible text has to check for empty. Using value also keeps the look-up
    // read-only, where operator[] on a non-const hash would insert the missing key.
    return StringTable().value(id);
}

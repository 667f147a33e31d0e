#pragma once

// Identifiers of the program's strings, commands and controls. Command identifiers double
// as values where a command selects a state (the answer mode).

// String table
constexpr int IDS_SOCKETS_INIT_FAILED = 104;
constexpr int IDS_MEMORY_FORMAT = 102;
constexpr int IDS_VERSION_LINE = 1070;
constexpr int IDS_APP_TITLE = 57344;
constexpr int IDS_NO_HOSTNAME = 61205;
constexpr int IDS_NO_HOST_ADDRESS = 61206;
constexpr int IDS_NO_USERNAME = 61207;
constexpr int IDS_NO_TALK_SERVICES = 61208;
constexpr int IDS_SOME_PORTS_FAILED = 61209;
constexpr int IDS_TIP_ADDRESS = 61210;
constexpr int IDS_TIP_SPEED_DIAL = 61211;
constexpr int IDS_TIP_TTY = 61212;
constexpr int IDS_TIP_CREATE_GROUP = 61213;
constexpr int IDS_TIP_DELETE_GROUP = 61214;
constexpr int IDS_TIP_MODIFY_GROUP = 61215;
constexpr int IDS_TIP_SPEED_DIAL_PAGE = 61216;
constexpr int IDS_TIP_GROUP_NAME = 61229;
constexpr int IDS_TIP_GROUP_MEMBERS = 61230;
constexpr int IDS_TIP_NEW_ENTRY = 61231;
constexpr int IDS_TIP_USERNAME = 61232;
constexpr int IDS_TIP_NEED_USERNAME = 61239;
constexpr int IDS_IDLE_MESSAGE = 0xE001; // the status bar's "Ready"

// Commands
constexpr int ID_OPTIONS = 32773;
constexpr int ID_REQUEST_ENABLE = 32775;
constexpr int ID_REQUEST_REFUSE_ALL = 32776;
constexpr int ID_REQUEST_NOT_HERE = 32777;
constexpr int ID_NEW_TALK_SESSION = 32778;
constexpr int ID_WEBDIAL_UPLOAD = 32784;
constexpr int ID_APP_ABOUT = 0xE140;
constexpr int ID_APP_EXIT = 0xE141;

// Conversation window commands (menu, toolbar and accelerators 128). A command's status-bar
// prompt is the string of the same id; the part after "\n" is its toolbar tooltip.
constexpr int ID_FILE_NEW_PARTY = 0xE100;
constexpr int ID_FILE_SAVE = 0xE103; // accelerator only; nothing handles it
constexpr int ID_FILE_SAVE_AS = 0xE104;
constexpr int ID_CLOSE_WINDOW = 32780;
constexpr int ID_CLEAR_LINE = 32781;
constexpr int ID_CLEAR_WORD = 32782;
constexpr int ID_SEND_BEEP = 32783;
constexpr int ID_EDIT_COPY = 0xE122;
constexpr int ID_EDIT_PASTE = 0xE125;
constexpr int ID_EDIT_SELECT_ALL = 0xE12A;
constexpr int ID_NEXT_PANE = 0xE150;       // accelerator only; nothing handles it
constexpr int ID_PREV_PANE = 0xE151;       // accelerator only; nothing handles it
constexpr int ID_VIEW_TOOLBAR = 0xE800;    // also the toolbar's id
constexpr int ID_VIEW_STATUS_BAR = 0xE801; // also the status bar's id
constexpr int IDW_CLIENT_VIEW = 0xE900;    // the conversation window's client view

// Menus, dialogs, icons, timers
constexpr int IDR_MAINFRAME = 128; // icon 128, menu 128, toolbar 128, accelerators 128
constexpr int IDR_TRAY_MENU = 131;
constexpr int IDD_ABOUTBOX = 100; // the hidden main window, doubling as the About box
constexpr int IDD_TRAY_MENU_WND = 132;
constexpr int IDC_ABOUT_OK = 1000;
constexpr int IDC_ABOUT_MEMORY = 1001;
constexpr int IDC_ABOUT_VERSION = 1071;

// New party dialog (template 133) and speed-dial entry dialog (template 138)
constexpr int IDD_NEW_PARTY = 133;
constexpr int IDC_NEWPARTY_ADDRESS_MODE = 1011;
constexpr int IDC_NEWPARTY_ADDRESS = 1004;
constexpr int IDC_NEWPARTY_SPEED_DIAL_MODE = 1012;
constexpr int IDC_NEWPARTY_SPEED_DIAL = 1043;
constexpr int IDC_NEWPARTY_ADD = 1013;
constexpr int IDC_NEWPARTY_REMOVE = 1014;
constexpr int IDC_NEWPARTY_MODIFY = 1015;
constexpr int IDC_NEWPARTY_USERNAME = 1073;
constexpr int IDC_NEWPARTY_USERNAME_HINT = 1074;
constexpr int IDC_NEWPARTY_TTY = 1005;
constexpr int IDD_SPEED_DIAL_ENTRY = 138;
constexpr int IDC_SPEED_DIAL_GROUP_NAME = 1044;
constexpr int IDC_SPEED_DIAL_MEMBERS = 1048;
constexpr int IDC_SPEED_DIAL_NEW_ENTRY = 1049;
constexpr int IDC_DIALOG_OK = 1;     // IDOK of every dialog
constexpr int IDC_DIALOG_CANCEL = 2; // IDCANCEL

// Options sheet and its five pages (templates 136, 135, 137, 140, 148)
constexpr int IDS_SETUP_CAPTION = 61204;
constexpr int IDS_TIP_SETUP_FONT = 61223;
constexpr int IDS_TIP_SETUP_BACKGROUND = 61224;
constexpr int IDS_TIP_SETUP_TEST_SOUND = 61225;
constexpr int IDS_TIP_SETUP_CHOOSE_SOUND = 61226;
constexpr int IDS_TIP_SETUP_DELETE_HISTORY = 61228;
constexpr int IDS_TIP_SETUP_WEBDIAL_ADDR = 61234;
constexpr int IDS_TIP_SETUP_WEBDIAL_NAME = 61235;
constexpr int IDS_TIP_SETUP_WEBDIAL_PASS = 61236;
constexpr int IDS_TIP_SETUP_WEBDIAL_PATH = 61237;
constexpr int IDS_TIP_SETUP_WEBDIAL_FILE = 61238;
constexpr int IDD_SETUP_SERVER = 135;
constexpr int IDD_SETUP_USER = 136;
constexpr int IDD_SETUP_SPEED_DIAL = 137;
constexpr int IDD_SETUP_HISTORY = 140;
constexpr int IDD_SETUP_WEBDIAL = 148;
constexpr int IDC_SETUP_APPLY = 0x3021;    // the sheet's Apply button
constexpr int IDC_SETUP_SAMPLE = 1032;     // You and Remote Party
constexpr int IDC_SETUP_FONT = 1039;       // You and Remote Party
constexpr int IDC_SETUP_BACKGROUND = 1041; // You and Remote Party
constexpr int IDC_SETUP_USER_EXPLANATION = 1034;
constexpr int IDC_SETUP_USER_SET_NAME = 1035;
constexpr int IDC_SETUP_USER_ADDRESS = 1036;
constexpr int IDC_SETUP_USER_ALLOW_BOTH = 1065;
constexpr int IDC_SETUP_USER_ALLOW_ANY = 1066;
constexpr int IDC_SETUP_USER_TEXT_CODEPAGE = 1090;
constexpr int IDC_SETUP_SOUND_PLAY = 1020;
constexpr int IDC_SETUP_SOUND_BEEP = 1021;
constexpr int IDC_SETUP_SOUND_FILE = 1022;
constexpr int IDC_SETUP_SOUND_PATH = 1023;
constexpr int IDC_SETUP_SOUND_LOOP = 1025;
constexpr int IDC_SETUP_SOUND_CHOOSE = 1038;
constexpr int IDC_SETUP_SOUND_TEST = 1042;
constexpr int IDC_SETUP_USE_REMOTE_FONT = 1030;
constexpr int IDC_SETUP_SPEED_DIAL_TREE = 1037;
constexpr int IDC_SETUP_SPEED_DIAL_MODIFY = 1026;
constexpr int IDC_SETUP_SPEED_DIAL_CREATE = 1028;
constexpr int IDC_SETUP_DELETE = 1029; // Speed Dial and History
constexpr int IDC_SETUP_HISTORY_LIST = 1067;
constexpr int IDC_SETUP_WEBDIAL_STARTUP = 1075;
constexpr int IDC_SETUP_WEBDIAL_ADDR = 1076;
constexpr int IDC_SETUP_WEBDIAL_PATH = 1077;
constexpr int IDC_SETUP_WEBDIAL_NAME = 1078;
constexpr int IDC_SETUP_WEBDIAL_PASS = 1079;
constexpr int IDC_SETUP_WEBDIAL_FILE = 1080;
constexpr int IDC_SETUP_WEBDIAL_PASS_ASK = 1081;

// Web Dial: address page fetch (template 150)
constexpr int IDD_ADDRESS_FETCH = 150;
constexpr int IDC_FETCH_STATUS = 1086;

// Web Dial upload dialog (template 149)
constexpr int IDD_ADDRESS_UPLOAD = 149;
constexpr int IDC_UPLOAD_PATH = 1076;
constexpr int IDC_UPLOAD_LOGIN_NAME = 1078;
constexpr int IDC_UPLOAD_PASSWORD = 1079;
constexpr int IDC_UPLOAD_STATUS = 1086;

#pragma once

#include "options/setupfontpage.h"
#include "settings/settings.h"

class LocalIdentity;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// "You": the name others reach the user by, which names the local daemon accepts, and the
// user's own font and colours.
class SetupUserProperty : public SetupFontPage {
    Q_OBJECT
public:
    static constexpr int kMaxSetName = 11;

    // Determines this machine's identity afresh for the texts; the set name starts as
    // defaultUser.
    SetupUserProperty(LocalIdentity& identity, const QString& defaultUser, CommonDialogs& dialogs,
                      QWidget* parent = nullptr);

    QString explanation;  // the text at the top
    QString addressLabel; // "@" and the address, beside the name
    QString setName;
    bool allow_any_username = false;
    bool allow_both_username = true;
    // "Start Kestrova! when I log in": the autostart entry, as found when the page was made.
    bool startAtLogin = false;
    TextCodePage text_codepage = TextCodePage::Utf8;

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    bool haveLoginName = false;
    QPlainTextEdit* explanationEdit = nullptr;
    QLineEdit* setNameEdit = nullptr;
    QLabel* addressText = nullptr;
    QCheckBox* allowBoth = nullptr;
    QCheckBox* allowAny = nullptr;
    QCheckBox* startAtLoginBox = nullptr;
    QComboBox* codePage = nullptr;
};

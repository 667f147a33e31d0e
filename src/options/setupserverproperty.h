#pragma once

#include "options/setupfontpage.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QRadioButton;
class SoundPlayer;

// "Remote Party": the sound of an incoming request, and the default font and colours of
// remote parties.
class SetupServerProperty : public SetupFontPage {
    Q_OBJECT
public:
    static const QString& SoundFilter();

    SetupServerProperty(CommonDialogs& dialogs, SoundPlayer& sound, QWidget* parent = nullptr);

    QString sound_name;
    bool sound_loop = false;
    bool sound_play = true;
    bool sound_use_remote = true;
    uint32_t sound_mode = 0; // 0 beep, 1 file

    void OnChoose();
    void OnTest();

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    // The controls into the page's values, and back.
    void ReadControls();
    void FillControls();
    // The sound controls follow sound_play and sound_mode.
    void ApplyEnabling();

    CommonDialogs& dialogs;
    SoundPlayer& sound;
    QCheckBox* playSound = nullptr;
    QButtonGroup* modeGroup = nullptr;
    QRadioButton* beepMode = nullptr;
    QRadioButton* fileMode = nullptr;
    QLineEdit* pathEdit = nullptr;
    QPushButton* chooseButton = nullptr;
    QCheckBox* loopSound = nullptr;
    QPushButton* testButton = nullptr;
    QCheckBox* useRemoteFont = nullptr;
};

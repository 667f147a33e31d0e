#pragma once

#include "options/setuppage.h"

struct Settings;
class CSpeedDialTree;
class QPushButton;

// "Speed Dial": the speed-dial groups in a tree, edited in a working copy that the sheet's OK
// stores into Settings.
class SetupSpeedDialProperty : public SetupPage {
    Q_OBJECT
public:
    explicit SetupSpeedDialProperty(Settings& settings, QWidget* parent = nullptr);

    CSpeedDialTree* Tree() const { return tree; }

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    // "&Delete Group" and "&Modify Group..." need a selected group or member.
    void ApplyEnabling();

    CSpeedDialTree* tree = nullptr;
    QPushButton* createButton = nullptr;
    QPushButton* deleteButton = nullptr;
    QPushButton* modifyButton = nullptr;
};

#pragma once

#include "options/setuppage.h"

struct Settings;
class QListWidget;
class QPushButton;

// "History": the addresses used so far, oldest at the top, corrected in place or deleted.
// The sheet's OK rebuilds the history from the list alone.
class SetupHistory : public SetupPage {
    Q_OBJECT
public:
    explicit SetupHistory(Settings& settings, QWidget* parent = nullptr);

    QListWidget* List() const { return list; }
    // "&Delete": every selected entry goes.
    void OnDelete();

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    Settings& settings;
    QListWidget* list = nullptr;
    QPushButton* deleteButton = nullptr;
};

#pragma once

#include "options/setuppage.h"

class QCheckBox;
class QLineEdit;

// "Web Dial": where the address page is uploaded to and how. The page only edits the values;
// the Options command fills them from Settings and takes them back after OK.
class SetupWebDialProperty : public SetupPage {
    Q_OBJECT
public:
    explicit SetupWebDialProperty(QWidget* parent = nullptr);

    bool webdial_pass_ask = false;
    QString webdial_addr;
    QString webdial_file;
    QString webdial_path;
    QString webdial_name;
    QString webdial_pass;
    bool webdial_startup = false;

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    void ReadControls();
    // The password is typed here only when it is not asked for at each upload.
    void ApplyEnabling();

    QLineEdit* addrEdit = nullptr;
    QLineEdit* nameEdit = nullptr;
    QLineEdit* passEdit = nullptr;
    QCheckBox* passAsk = nullptr;
    QLineEdit* pathEdit = nullptr;
    QLineEdit* fileEdit = nullptr;
    QCheckBox* startup = nullptr;
};

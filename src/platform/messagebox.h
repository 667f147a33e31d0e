#pragma once

#include <QString>

// The program's message box: modal, captioned "Kestrova!", one OK button. The core shows its
// messages through the installed service; the widgets install a real dialog, tests a recorder.
class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    virtual void Show(const QString& text) = 0;
};

// Installs the service used by ShowMessage (null restores the default, which writes the
// message to standard error). The caller keeps ownership.
void InstallMessageBoxService(MessageBoxService* service);
void ShowMessage(const QString& text);

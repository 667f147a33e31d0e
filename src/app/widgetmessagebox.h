#pragma once

#include "platform/messagebox.h"

// The message box as a real modal dialog: caption "Kestrova!", one OK button.
class WidgetMessageBox final : public MessageBoxService {
public:
    void Show(const QString& text) override;
};

#pragma once

#include "platform/messagebox.h"

class QWidget;

// The message box as a real modal dialog: caption "Kestrova!", one OK button, the program's
// icon. It belongs to the window the message concerns (MessageOwnerScope), else to the window
// the user is in, and shows above it, centred on it.
class WidgetMessageBox final : public MessageBoxService {
public:
    void Show(const QString& text) override;

    // The window a box shown now would belong to; null for none.
    static QWidget* OwnerWindow();
};

#pragma once

#include "platform/messagebox.h"

#include <QStringList>

// Records message boxes instead of showing them; installed for its lifetime.
class RecordingMessageBox final : public MessageBoxService {
public:
    RecordingMessageBox() { InstallMessageBoxService(this); }
    ~RecordingMessageBox() override { InstallMessageBoxService(nullptr); }
    void Show(const QString& text) override { shown.append(text); }
    QStringList shown;
};

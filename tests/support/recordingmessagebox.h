#pragma once

#include "platform/messagebox.h"

#include <QList>
#include <QPointer>
#include <QStringList>

// Records message boxes instead of showing them; installed for its lifetime.
class RecordingMessageBox final : public MessageBoxService {
public:
    RecordingMessageBox() { InstallMessageBoxService(this); }
    ~RecordingMessageBox() override { InstallMessageBoxService(nullptr); }
    void Show(MessageKind kind, const QString& text) override {
        shown.append(text);
        kinds.append(kind);
        owners.append(MessageOwner());
    }
    QStringList shown;
    QList<MessageKind> kinds;
    // The window each message was said to concern (MessageOwnerScope), null for none.
    QList<QPointer<QObject>> owners;
};

#pragma once

#include <QPointer>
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

// The window a message concerns: while a handler of a dialog or window runs, its boxes belong
// to it (shown above it, centred on it). Scopes nest; the innermost holds. The core shows
// messages without knowing any window; the windows that call into it set the scope.
class MessageOwnerScope {
public:
    explicit MessageOwnerScope(QObject* owner);
    ~MessageOwnerScope();
    MessageOwnerScope(const MessageOwnerScope&) = delete;
    MessageOwnerScope& operator=(const MessageOwnerScope&) = delete;

private:
    QPointer<QObject> previous;
};

// The owner of the innermost scope; null outside every scope or when that owner is gone.
QObject* MessageOwner();

#pragma once

#include <QPointer>
#include <QString>

// What a message tells: it picks the box's icon, as the platform's boxes have one per kind.
enum class MessageKind { Information, Warning, Error };

// The program's message box: captioned "Kestrova!", one OK button, its text shown as plain
// text. The core shows its messages through the installed service; the widgets install a real
// dialog, tests a recorder. Show returns at once: the code that raised a message, often a
// socket or timer handler, goes on while the box is up.
class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    virtual void Show(MessageKind kind, const QString& text) = 0;
};

// Installs the service used by ShowMessage (null restores the default, which writes the
// message to standard error). The caller keeps ownership.
void InstallMessageBoxService(MessageBoxService* service);
void ShowMessage(MessageKind kind, const QString& text);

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

#pragma once

#include "platform/messagebox.h"

#include <QObject>
#include <QPointer>

#include <deque>

#include <QMessageBox>
class QWidget;

// The message box as a real dialog: caption "Kestrova!", the icon of its kind, one OK button,
// the program's window icon, the text as plain text. It belongs to the window the message
// concerns (MessageOwnerScope), else to the window the user is in, and shows above it, centred
// on it: window-modal over that owner, application-modal without one. No box runs a loop of
// its own, so Show returns at once; boxes raised while one is up wait and follow one after
// another.
class WidgetMessageBox final : public MessageBoxService {
public:
    WidgetMessageBox();
    ~WidgetMessageBox() override;
    WidgetMessageBox(const WidgetMessageBox&) = delete;
    WidgetMessageBox& operator=(const WidgetMessageBox&) = delete;

    void Show(MessageKind kind, const QString& text) override;

    // The window a box shown now would belong to; null for none.
    static QWidget* OwnerWindow();

    // The box on screen, null when none is.
    QMessageBox* Current() const;
    // Whether a box is up or waits for its turn.
    bool Busy() const { return current || !waiting.empty(); }
    // Runs the event loop until every box has been closed: a program that ends at start-up
    // lets its last words be read first. Only where the program rests, never from a handler.
    void WaitUntilClosed();

private:
    struct Message {
        MessageKind kind;
        QString text;
        QPointer<QWidget> owner;
    };
    void Open(const Message& message);
    void Next();

    std::deque<Message> waiting;
    QPointer<QMessageBox> current;
    // Receives the boxes' signals.
    QObject relay;
};

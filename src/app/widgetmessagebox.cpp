#include "app/widgetmessagebox.h"

#include "res/resource.h"
#include "res/strings.h"
#include "widgets/dialogframe.h"
#include "widgets/icons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>

namespace {

QMessageBox::Icon IconOf(MessageKind kind) {
    switch (kind) {
    case MessageKind::Information:
        return QMessageBox::Information;
    case MessageKind::Warning:
        return QMessageBox::Warning;
    case MessageKind::Error:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

} // namespace

WidgetMessageBox::WidgetMessageBox() = default;

WidgetMessageBox::~WidgetMessageBox() {
    waiting.clear();
    delete current.data();
}

QMessageBox* WidgetMessageBox::Current() const {
    return current.data();
}

QWidget* WidgetMessageBox::OwnerWindow() {
    // The window whose handler is running; else the window the user is in.
    if (auto* owner = qobject_cast<QWidget*>(MessageOwner()))
        return owner->window();
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

void WidgetMessageBox::Show(MessageKind kind, const QString& text) {
    // The owner is known only while the handler that raised the message runs.
    Message message{kind, text, OwnerWindow()};
    if (current) {
        waiting.push_back(std::move(message));
        return;
    }
    Open(message);
}

void WidgetMessageBox::Open(const Message& message) {
    QWidget* owner = message.owner.data();
    if (owner && !owner->isVisible())
        owner = nullptr;
    auto* box = new QMessageBox(IconOf(message.kind), LoadString(IDS_APP_TITLE), message.text,
                                QMessageBox::Ok, owner);
    // Text from pages, servers and peers must not render as markup.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowIcon(ApplicationIcon());
    // The kind's icon says what the box is; the button carries none, as a platform box.
    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
        ok->setIcon(QIcon());
    UseFixedSizeFrame(box);
    // Above an owner that stays on top (a ringing dialog), not beneath it.
    if (owner && (owner->windowFlags() & Qt::WindowStaysOnTopHint))
        box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    current = box;
    QObject::connect(box, &QObject::destroyed, &relay, [this] { Next(); });
    if (owner) {
        box->open();
    } else {
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    }
}

void WidgetMessageBox::Next() {
    current = nullptr;
    while (!waiting.empty() && !current) {
        const Message message = std::move(waiting.front());
        waiting.pop_front();
        Open(message);
    }
}

void WidgetMessageBox::WaitUntilClosed() {
    while (QMessageBox* box = current.data()) {
        const QPointer<QMessageBox> shown(box);
        QEventLoop loop;
        QObject::connect(box, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
        // A loop that returns at once (the program was asked to quit) leaves the box.
        if (shown)
            break;
    }
}

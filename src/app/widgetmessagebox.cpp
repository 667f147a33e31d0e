#include "app/widgetmessagebox.h"

#include "res/resource.h"
#include "res/strings.h"
#include "widgets/dialogframe.h"
#include "widgets/icons.h"

#include <QApplication>
#include <QMessageBox>

QWidget* WidgetMessageBox::OwnerWindow() {
    // The window whose handler is running; else the window the user is in.
    if (auto* owner = qobject_cast<QWidget*>(MessageOwner()))
        return owner->window();
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

void WidgetMessageBox::Show(const QString& text) {
    QWidget* owner = OwnerWindow();
    if (owner && !owner->isVisible())
        owner = nullptr;
    QMessageBox box(QMessageBox::NoIcon, LoadString(IDS_APP_TITLE), text, QMessageBox::Ok, owner);
    box.setWindowIcon(ApplicationIcon());
    UseFixedSizeFrame(&box);
    // Above an owner that stays on top (a ringing dialog), not beneath it.
    if (owner && (owner->windowFlags() & Qt::WindowStaysOnTopHint))
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.exec();
}

#include "app/widgetmessagebox.h"

#include "res/resource.h"
#include "res/strings.h"

#include <QMessageBox>

void WidgetMessageBox::Show(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, LoadString(IDS_APP_TITLE), text, QMessageBox::Ok);
    box.exec();
}

/*
 * Adjusts the frame of a dialog and the colours of a field in place.
 */
#include "widgets/dialogframe.h"

#include <QPalette>
#include <QWidget>

void UseFixedSizeFrame(QWidget* dialog) {
    // The mask keeps the window type and drops all earlier hints.
    dialog->setWindowFlags((dialog->windowFlags() & Qt::WindowType_Mask) | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint);
}

void ShowAsReadOnly(QWidget* field) {
    QPalette palette = field->palette();
    // The disabled group keeps its own colours.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::Base, palette.color(group, QPalette::Window));
    field->setPalette(palette);
}

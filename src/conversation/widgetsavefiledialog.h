#pragma once

#include "conversation/savefiledialog.h"

#include <QStringList>

// The save-file dialog as a real modal QFileDialog.
class WidgetSaveFileDialog final : public SaveFileDialog {
public:
    std::optional<QString> AskSaveFileName(QWidget* owner, const Request& request) override;

    // The '|'-separated filter as Qt's name filters, one per description. Outside Windows
    // "*.*" would hide files without a dot, so "All Files" matches "*" there.
    static QStringList NameFilters(const QString& filter);
};

#include "conversation/widgetsavefiledialog.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>

#include <algorithm>

namespace {

// Qt's own dialog opens too narrow for its file list: Size, Type and Date Modified end in
// "...". Once the folder is listed they get the width of what they show, and the dialog
// widens to hold them beside the names, within the screen.
void FitColumns(QFileDialog& dialog) {
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (!tree || !model)
        return;
    QObject::connect(model, &QFileSystemModel::directoryLoaded, &dialog, [&dialog, tree] {
        QHeaderView* header = tree->header();
        int needed = header->sectionSize(0);
        for (int column = 1; column < header->count(); ++column) {
            const int width =
                std::max(static_cast<const QAbstractItemView*>(tree)->sizeHintForColumn(column),
                         header->sectionSizeHint(column));
            header->resizeSection(column, width);
            needed += width;
        }
        const int missing = needed - tree->viewport()->width();
        if (missing <= 0)
            return;
        int room = dialog.width() + missing;
        if (const QScreen* screen = dialog.screen())
            room = std::min(room, screen->availableGeometry().width());
        dialog.resize(room, dialog.height());
    });
}

} // namespace

QStringList WidgetSaveFileDialog::NameFilters(const QString& filter) {
    QStringList filters;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype at = 0; at + 1 < parts.size(); at += 2) {
        QString description = parts.at(at);
        // The "||" at the end yields empty parts, which stop the loop here. "Text Files
        // (*.txt)|*.txt||" splits into four parts: the pair at 0 becomes a filter, the pair at 2
        // has no description.
        if (description.isEmpty())
            break;
        QStringList patterns = parts.at(at + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
#ifndef Q_OS_WIN
        for (QString& pattern : patterns) {
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        }
#endif
        // Qt reads the patterns from the parentheses at the end of the description.
        const qsizetype open = description.lastIndexOf(QLatin1String(" ("));
        // The old parentheses go, so that the patterns are not listed twice: "All Files (*.*)" is
        // cut to "All Files" and, outside Windows, ends up as "All Files (*)".
        if (open > 0 && description.endsWith(QLatin1Char(')')))
            description.truncate(open);
        filters.append(description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')'));
    }
    return filters;
}

std::optional<QString> WidgetSaveFileDialog::AskSaveFileName(QWidget* owner,
                                                             const Request& request) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QString suffix = request.defaultExtension;
    if (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    dialog.setNameFilters(NameFilters(request.filter));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    if (!request.initialDirectory.isEmpty())
        dialog.setDirectory(request.initialDirectory);
    FitColumns(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return chosen.first();
}

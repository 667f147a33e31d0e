#include "widgets/widgetcommondialogs.h"

#include "widgets/colorref.h"
#include "widgets/fontconversion.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QVBoxLayout>

#include <cstdlib>

namespace {

// The sixteen colours that the platform's font dialog offers for the text.
struct NamedColor {
    const char* name;
    COLORREF color;
};
constexpr NamedColor kTextColors[] = {
    {"Black", RGB(0, 0, 0)},       {"Maroon", RGB(128, 0, 0)},    {"Green", RGB(0, 128, 0)},
    {"Olive", RGB(128, 128, 0)},   {"Navy", RGB(0, 0, 128)},      {"Purple", RGB(128, 0, 128)},
    {"Teal", RGB(0, 128, 128)},    {"Gray", RGB(128, 128, 128)},  {"Silver", RGB(192, 192, 192)},
    {"Red", RGB(255, 0, 0)},       {"Lime", RGB(0, 255, 0)},      {"Yellow", RGB(255, 255, 0)},
    {"Blue", RGB(0, 0, 255)},      {"Fuchsia", RGB(255, 0, 255)}, {"Aqua", RGB(0, 255, 255)},
    {"White", RGB(255, 255, 255)},
};

QIcon Swatch(COLORREF color) {
    QPixmap pixmap(24, 12);
    pixmap.fill(ColorFromColorRef(color));
    return QIcon(pixmap);
}

// The family's style that shows the font's slant and weight best; of equals the one with the
// shortest name, which is the plain one ("Book" rather than "Condensed"). Qt's font dialog
// looks for the font's style by name and, not finding "Normal" among names like "Book", would
// start on the family's first style, which may be an oblique one.
QFont WithMatchingStyle(QFont font) {
    const QString family = font.family();
    QString best;
    int bestDistance = 0;
    for (const QString& style : QFontDatabase::styles(family)) {
        const QFont candidate = QFontDatabase::font(family, style, 12);
        if (candidate.italic() != font.italic())
            continue;
        const int distance = std::abs(candidate.weight() - font.weight());
        if (best.isEmpty() || distance < bestDistance ||
            (distance == bestDistance && style.size() < best.size())) {
            best = style;
            bestDistance = distance;
        }
    }
    if (!best.isEmpty())
        font.setStyleName(best);
    return font;
}

// The font as the font dialog can find it: a family it lists (an alias such as "Sans Serif"
// resolved to the family it stands for), a size in points, the family's matching style.
QFont DialogStartFont(const QFont& font) {
    const QFontInfo resolved(font);
    QFont start = font;
    start.setFamily(resolved.family());
    start.setPointSizeF(resolved.pointSizeF() > 0 ? resolved.pointSizeF() : 10);
    return WithMatchingStyle(start);
}

// Qt's font dialog with a text colour below it, as one dialog.
class FontAndColorDialog : public QDialog {
public:
    FontAndColorDialog(const CommonDialogs::FontRequest& request, QWidget* owner) : QDialog(owner) {
        setWindowTitle(QStringLiteral("Font"));
        fonts = new QFontDialog(this);
        fonts->setWindowFlags(Qt::Widget);
        fonts->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
        // The font in use, or the desktop's where none was chosen; never the dialog's own
        // start (the first family, in whatever style comes first, at 6 points).
        fonts->setCurrentFont(DialogStartFont(
            request.initialFont ? FontFromLogFont(*request.initialFont) : QApplication::font()));

        colors = new QComboBox(this);
        colors->setObjectName(QStringLiteral("textColor"));
        int current = -1;
        for (const NamedColor& named : kTextColors) {
            colors->addItem(Swatch(named.color), QString::fromLatin1(named.name),
                            QVariant::fromValue(named.color));
            if (named.color == request.color)
                current = colors->count() - 1;
        }
        if (current < 0) {
            colors->addItem(Swatch(request.color), QStringLiteral("Custom"),
                            QVariant::fromValue(request.color));
            current = colors->count() - 1;
        }
        colors->setCurrentIndex(current);
        colors->setEnabled(request.effects);
        auto* colorLabel = new QLabel(QStringLiteral("&Color:"), this);
        colorLabel->setBuddy(colors);

        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

        auto* colorRow = new QHBoxLayout;
        colorRow->addWidget(colorLabel);
        colorRow->addWidget(colors);
        colorRow->addStretch(1);
        // The font dialog inside keeps its own margins; the rows below it take the same, so
        // that everything lines up within one margin.
        auto* layout = new QVBoxLayout(this);
        const QMargins inner =
            fonts->layout() ? fonts->layout()->contentsMargins() : layout->contentsMargins();
        layout->setContentsMargins(0, 0, 0, inner.bottom());
        auto* rows = new QVBoxLayout;
        rows->setContentsMargins(inner.left(), 0, inner.right(), 0);
        rows->addLayout(colorRow);
        rows->addWidget(buttons);
        layout->addWidget(fonts, 1);
        layout->addLayout(rows);
    }

    CommonDialogs::FontChoice Choice() const {
        return {LogFontFromFont(fonts->currentFont()), colors->currentData().value<COLORREF>()};
    }

private:
    QFontDialog* fonts = nullptr;
    QComboBox* colors = nullptr;
};

// Runs a dialog modal to its owner's window; it may go with its owner during the run.
template <typename T> bool RunOwned(T* dialog) {
    QPointer<T> guard(dialog);
    if (dialog->parentWidget())
        dialog->setWindowModality(Qt::WindowModal);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    return guard && accepted;
}

} // namespace

QStringList WidgetCommonDialogs::NameFilters(const QString& filter) {
    QStringList parts = filter.split(u'|');
    while (!parts.isEmpty() && parts.back().isEmpty())
        parts.removeLast();
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        QStringList list = patterns.split(u' ', Qt::SkipEmptyParts);
        for (QString& pattern : list) {
            if (pattern == QStringLiteral("*.*"))
                pattern = QStringLiteral("*");
        }
        QString description = parts[i];
        // Qt takes the patterns from the parentheses at the end of the description.
        const qsizetype open = description.lastIndexOf(u'(');
        if (open > 0)
            description = description.left(open).trimmed();
        filters.append(description + QStringLiteral(" (") + list.join(u' ') + u')');
    }
    return filters;
}

std::optional<QString> WidgetCommonDialogs::AskOpenFileName(QWidget* owner,
                                                            const OpenFileRequest& request) {
    auto* dialog = new QFileDialog(owner);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(request.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::ReadOnly, false);
    dialog->setDefaultSuffix(request.defaultExtension);
    dialog->setNameFilters(NameFilters(request.filter));
    if (!request.initialFile.isEmpty()) {
        const QFileInfo initial(request.initialFile);
        dialog->setDirectory(initial.absolutePath());
        dialog->selectFile(initial.fileName());
    }
    std::optional<QString> chosen;
    const QPointer<QFileDialog> guard(dialog);
    if (RunOwned(dialog) && !dialog->selectedFiles().isEmpty())
        chosen = QFileInfo(dialog->selectedFiles().front()).absoluteFilePath();
    delete guard.data();
    return chosen;
}

std::optional<CommonDialogs::FontChoice>
WidgetCommonDialogs::ChooseFont(QWidget* owner, const FontRequest& request) {
    auto* dialog = new FontAndColorDialog(request, owner);
    std::optional<FontChoice> choice;
    const QPointer<FontAndColorDialog> guard(dialog);
    if (RunOwned(dialog))
        choice = dialog->Choice();
    delete guard.data();
    return choice;
}

std::optional<COLORREF> WidgetCommonDialogs::ChooseColor(QWidget* owner, COLORREF initial) {
    auto* dialog = new QColorDialog(ColorFromColorRef(initial), owner);
    dialog->setOption(QColorDialog::DontUseNativeDialog, false);
    std::optional<COLORREF> chosen;
    const QPointer<QColorDialog> guard(dialog);
    if (RunOwned(dialog))
        chosen = ColorRefFromColor(dialog->selectedColor());
    delete guard.data();
    return chosen;
}

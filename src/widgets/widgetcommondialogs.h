#pragma once

#include "widgets/commondialogs.h"

// The dialogs of CommonDialogs as Qt widgets. Each is modal to its owner's window only, so
// that conversations and the tray stay usable while it is up.
class WidgetCommonDialogs final : public CommonDialogs {
public:
    std::optional<QString> AskOpenFileName(QWidget* owner, const OpenFileRequest& request) override;
    std::optional<FontChoice> ChooseFont(QWidget* owner, const FontRequest& request) override;
    std::optional<COLORREF> ChooseColor(QWidget* owner, COLORREF initial) override;

    // "Sound Files (*.wav)|*.wav|All Files (*.*)|*.*||" as Qt's name filters. "*.*" matches
    // every file, as it does on the platform the filters were written for.
    static QStringList NameFilters(const QString& filter);
};

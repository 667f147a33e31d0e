#pragma once

#include "platform/logfont.h"

#include <QPushButton>

// The sample of a font page: a disabled button that the page draws itself, showing
// "This is a sample text." word-wrapped in the page's font and colours. Only the character
// cells take the background colour; the rest of the button is left as the page shows it.
class CSampleButton : public QPushButton {
    Q_OBJECT
public:
    explicit CSampleButton(QWidget* parent = nullptr);

    // Height 0: the button's own font.
    void SetSample(const LOGFONT& font, COLORREF text, COLORREF background);
    QFont SampleFont() const;
    COLORREF TextColor() const { return text; }
    COLORREF BackgroundColor() const { return background; }

    static const QString& SampleText();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LOGFONT logFont;
    COLORREF text = 0;
    COLORREF background = RGB(255, 255, 255);
};

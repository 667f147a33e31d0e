/*
 * Shows a fixed text in a chosen font and colours: SetSample stores them and schedules a repaint,
 * and paintEvent draws from the stored values without calling the button's own painting.
 */
#include "options/samplebutton.h"

#include "widgets/colorref.h"
#include "widgets/fontconversion.h"

#include <QPainter>

CSampleButton::CSampleButton(QWidget* parent) : QPushButton(parent) {
    setEnabled(false);
    setFocusPolicy(Qt::NoFocus);
    setFlat(true);
}

const QString& CSampleButton::SampleText() {
    static const QString text = QStringLiteral("This is a sample text.");
    return text;
}

void CSampleButton::SetSample(const LOGFONT& font, COLORREF text, COLORREF background) {
    logFont = font;
    this->text = text;
    this->background = background;
    update();
}

QFont CSampleButton::SampleFont() const {
    return logFont.lfHeight != 0 ? FontFromLogFont(logFont) : QPushButton::font();
}

void CSampleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(SampleFont());
    // A painter's default mode is transparent, in which the background colour set next would not
    // show behind the text.
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(ColorFromColorRef(background));
    painter.setPen(ColorFromColorRef(text));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, SampleText());
}

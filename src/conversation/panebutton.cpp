#include "conversation/panebutton.h"

#include <QHash>
#include <QPainter>

namespace {

// The fixed 16-colour set the pictures are drawn in.
const QColor kFace(192, 192, 192);
const QColor kHighlight(255, 255, 255);
const QColor kShadow(128, 128, 128);
const QColor kDarkShadow(0, 0, 0);
const QColor kInk(0, 0, 0);

// Raised: white and light outer edge top-left, black and grey bottom-right; sunken: the
// reverse, one grey line inside a black one.
void DrawFace(QPainter& painter, bool sunken) {
    const int right = PaneButton::kWidth - 1;
    const int bottom = PaneButton::kHeight - 1;
    painter.fillRect(0, 0, PaneButton::kWidth, PaneButton::kHeight, kFace);
    if (sunken) {
        painter.setPen(kDarkShadow);
        painter.drawRect(0, 0, right, bottom);
        painter.setPen(kShadow);
        painter.drawLine(1, 1, right - 1, 1);
        painter.drawLine(1, 1, 1, bottom - 1);
        return;
    }
    painter.setPen(kHighlight);
    painter.drawLine(0, 0, right - 1, 0);
    painter.drawLine(0, 0, 0, bottom - 1);
    painter.setPen(kDarkShadow);
    painter.drawLine(0, bottom, right, bottom);
    painter.drawLine(right, 0, right, bottom);
    painter.setPen(kShadow);
    painter.drawLine(1, bottom - 1, right - 1, bottom - 1);
    painter.drawLine(right - 1, 1, right - 1, bottom - 1);
}

// The picture itself, with its top-left corner at (x, y), in one colour. Both fit the 12 x 8
// pixels inside the focus rectangle.
void DrawInk(QPainter& painter, PaneButton::Picture picture, int x, int y, const QColor& ink) {
    painter.setPen(QPen(ink, 1));
    if (picture == PaneButton::Picture::Cross) {
        // An 8 x 7 cross, two pixels thick.
        painter.drawLine(x, y, x + 6, y + 6);
        painter.drawLine(x + 1, y, x + 7, y + 6);
        painter.drawLine(x + 6, y, x, y + 6);
        painter.drawLine(x + 7, y, x + 1, y + 6);
        return;
    }
    // A line across, two pixels thick, cut by two slanted strokes with the gap between
    // them: --/ /--
    painter.fillRect(x, y + 3, 4, 2, ink);
    painter.fillRect(x + 8, y + 3, 4, 2, ink);
    painter.drawLine(x + 3, y + 7, x + 5, y);
    painter.drawLine(x + 6, y + 7, x + 8, y);
}

QPixmap MakePicture(PaneButton::Picture picture, PaneButton::State state) {
    QPixmap pixmap(PaneButton::kWidth, PaneButton::kHeight);
    QPainter painter(&pixmap);
    const bool pressed = state == PaneButton::State::Pressed;
    DrawFace(painter, pressed);
    // The picture is centred; pressed moves it one pixel down and right.
    const int x = picture == PaneButton::Picture::Cross ? 6 : 4;
    const int y = picture == PaneButton::Picture::Cross ? 5 : 4;
    const int shift = pressed ? 1 : 0;
    if (state == PaneButton::State::Disabled) {
        // Embossed: a white copy one pixel down and right under a grey one.
        DrawInk(painter, picture, x + 1, y + 1, kHighlight);
        DrawInk(painter, picture, x, y, kShadow);
    } else {
        DrawInk(painter, picture, x + shift, y + shift, kInk);
    }
    if (state == PaneButton::State::Focused) {
        QPen dotted(kInk);
        dotted.setStyle(Qt::DotLine);
        painter.setPen(dotted);
        painter.setBrush(Qt::NoBrush);
        // Just inside the raised edge.
        painter.drawRect(2, 2, PaneButton::kWidth - 5, PaneButton::kHeight - 5);
    }
    return pixmap;
}

} // namespace

PaneButton::PaneButton(Picture picture, int id, const QString& caption, const QString& toolTip,
                       QWidget* parent)
    : QAbstractButton(parent), picture(picture) {
    setObjectName(QString::number(id));
    // The caption names the button for accessibility; as a mnemonic it would close or hang up
    // at a stray Alt key, so it gets no shortcut.
    setText(caption);
    setShortcut(QKeySequence());
    setAccessibleName(toolTip);
    setToolTip(toolTip);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(kWidth, kHeight);
}

PaneButton::State PaneButton::CurrentState() const {
    if (!isEnabled())
        return State::Disabled;
    if (isDown())
        return State::Pressed;
    if (hasFocus())
        return State::Focused;
    return State::Normal;
}

QPixmap PaneButton::StatePicture(Picture picture, State state) {
    static QHash<int, QPixmap> made;
    const int key = int(picture) * 4 + int(state);
    auto found = made.find(key);
    if (found == made.end())
        found = made.insert(key, MakePicture(picture, state));
    return *found;
}

QSize PaneButton::sizeHint() const {
    return QSize(kWidth, kHeight);
}

void PaneButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, StatePicture(picture, CurrentState()));
}

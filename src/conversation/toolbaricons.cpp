/*
 * Draws the toolbar pictures as vector shapes. ForCommand turns away unknown ids and then has Draw
 * render the picture four times: at two scales, each in a normal and a disabled state. Draw sets
 * up the painter so that the shape functions work in units of the 16 x 15 grid, and they choose
 * their colours by the Ink they are given, so one set of shapes serves both states.
 */
#include "conversation/toolbaricons.h"

#include "res/resource.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// The colours of one picture; the disabled state draws the same shapes in greys.
struct Ink {
    bool disabled;
    // In the disabled state the greys run from 150 for black to 240 for white. The floppy's blue
    // (40, 70, 150) has a qGray of 72, and 72 * 90 / 255 is 25, so it turns into 175.
    QColor operator()(const QColor& colour) const {
        if (!disabled)
            return colour;
        // Lighter greys of the colour's own lightness keep the shapes apart.
        const int grey = 150 + qGray(colour.rgb()) * 90 / 255;
        return QColor(grey, grey, grey);
    }
    QColor Outline() const { return disabled ? QColor(150, 150, 150) : QColor(40, 40, 40); }
};

void DrawAddParty(QPainter& p, const Ink& ink) {
    // A person: head and shoulders.
    p.setPen(QPen(ink.Outline(), 1));
    p.setBrush(ink(QColor(70, 120, 200)));
    QPainterPath shoulders;
    // Half coordinates put the outline on whole pixels: a pen 1 wide centred on 13.5 covers 13 to
    // 14.
    shoulders.moveTo(1.5, 13.5);
    shoulders.cubicTo(1.5, 8.5, 11.5, 8.5, 11.5, 13.5);
    shoulders.closeSubpath();
    p.drawPath(shoulders);
    p.setBrush(ink(QColor(240, 200, 160)));
    p.drawEllipse(QRectF(3.5, 1.5, 6, 6));
    // The plus.
    p.setPen(Qt::NoPen);
    // 130 is darker than the darkest grey Ink gives a fill, 150, so the plus still stands out from
    // the person when disabled.
    p.setBrush(ink.disabled ? QColor(130, 130, 130) : QColor(20, 130, 40));
    p.drawRect(QRectF(12, 6, 2, 8));
    p.drawRect(QRectF(9, 9, 8, 2));
}

void DrawSave(QPainter& p, const Ink& ink) {
    // A floppy disk: body, metal shutter, label.
    p.setPen(QPen(ink.Outline(), 1));
    p.setBrush(ink(QColor(40, 70, 150)));
    QPainterPath body;
    body.moveTo(1.5, 1.5);
    body.lineTo(12.5, 1.5);
    body.lineTo(14.5, 3.5);
    body.lineTo(14.5, 13.5);
    body.lineTo(1.5, 13.5);
    body.closeSubpath();
    p.drawPath(body);
    p.setPen(Qt::NoPen);
    p.setBrush(ink(QColor(200, 200, 205)));
    p.drawRect(QRectF(4, 2, 7, 4));
    // The body's colour again, so this reads as a slot through the shutter.
    p.setBrush(ink(QColor(40, 70, 150)));
    p.drawRect(QRectF(8, 2.5, 2, 3));
    p.setBrush(ink(QColor(250, 250, 250)));
    p.drawRect(QRectF(3, 8, 10, 5));
    p.setBrush(ink(QColor(200, 60, 60)));
    p.drawRect(QRectF(4, 9.5, 8, 1));
}

void DrawSheet(QPainter& p, const Ink& ink, const QRectF& sheet) {
    p.setPen(QPen(ink.Outline(), 1));
    p.setBrush(ink(QColor(255, 255, 255)));
    p.drawRect(sheet);
    p.setPen(QPen(ink(QColor(90, 110, 160)), 1));
    // On pixel centres (the sheet's edges are), so the lines stay sharp at 16 x 15.
    for (qreal y = sheet.top() + 2; y < sheet.bottom() - 1; y += 2)
        p.drawLine(QPointF(sheet.left() + 2, y), QPointF(sheet.right() - 2, y));
}

void DrawCopy(QPainter& p, const Ink& ink) {
    DrawSheet(p, ink, QRectF(1.5, 1.5, 8, 9));
    DrawSheet(p, ink, QRectF(6.5, 4.5, 8, 9));
}

void DrawPaste(QPainter& p, const Ink& ink) {
    // The board, its clip, and a sheet on it.
    p.setPen(QPen(ink.Outline(), 1));
    p.setBrush(ink(QColor(170, 120, 60)));
    p.drawRoundedRect(QRectF(1.5, 2.5, 10, 11), 1, 1);
    p.setBrush(ink(QColor(200, 200, 205)));
    p.drawRect(QRectF(4.5, 1.5, 4, 3));
    DrawSheet(p, ink, QRectF(6.5, 5.5, 8, 8));
}

void DrawAbout(QPainter& p, const Ink& ink) {
    p.setPen(QPen(ink.Outline(), 1));
    p.setBrush(ink(QColor(40, 100, 200)));
    p.drawEllipse(QRectF(1.5, 0.5, 13, 13));
    // A question mark made of strokes, so it reads the same whatever fonts there are.
    QPainterPath mark;
    mark.moveTo(5.5, 5.2);
    mark.cubicTo(5.5, 2.6, 10.5, 2.6, 10.5, 5.2);
    mark.cubicTo(10.5, 7.0, 8.0, 6.8, 8.0, 8.8);
    p.setPen(QPen(ink.disabled ? QColor(245, 245, 245) : Qt::white, 1.8, Qt::SolidLine,
                  Qt::RoundCap, Qt::RoundJoin));
    // With a brush set, drawPath would also fill the area inside the open curve.
    p.setBrush(Qt::NoBrush);
    p.drawPath(mark);
    p.setPen(Qt::NoPen);
    p.setBrush(ink.disabled ? QColor(245, 245, 245) : Qt::white);
    p.drawEllipse(QPointF(8.0, 11.0), 1.1, 1.1);
}

QPixmap Draw(int id, bool disabled, qreal scale) {
    QPixmap pixmap(ToolbarIcons::kButtonSize * scale);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    const Ink ink{disabled};
    switch (id) {
    case ID_FILE_NEW_PARTY:
        DrawAddParty(p, ink);
        break;
    case ID_FILE_SAVE_AS:
        DrawSave(p, ink);
        break;
    case ID_EDIT_COPY:
        DrawCopy(p, ink);
        break;
    case ID_EDIT_PASTE:
        DrawPaste(p, ink);
        break;
    case ID_APP_ABOUT:
        DrawAbout(p, ink);
        break;
    default:
        break;
    }
    p.end();
    // Set only after painting: a painter opened on a pixmap with ratio 2 scales by itself, and
    // p.scale would double that. The 32 x 30 picture now counts as 16 x 15.
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

} // namespace

namespace ToolbarIcons {

// The ids here and in Draw must match: one added only to Draw gets a null icon, one added only
// here an empty picture.
QIcon ForCommand(int id) {
    switch (id) {
    case ID_FILE_NEW_PARTY:
    case ID_FILE_SAVE_AS:
    case ID_EDIT_COPY:
    case ID_EDIT_PASTE:
    case ID_APP_ABOUT:
        break;
    default:
        return QIcon();
    }
    QIcon icon;
    for (qreal scale : {1.0, 2.0}) {
        icon.addPixmap(Draw(id, false, scale), QIcon::Normal);
        // Without a picture for this state Qt would derive a greyed one from the normal picture.
        icon.addPixmap(Draw(id, true, scale), QIcon::Disabled);
    }
    return icon;
}

} // namespace ToolbarIcons

#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

// Whether the dialog's controls with the given identifiers (their object names) are all shown,
// each inside the dialog and none over another: empty when so, else what is wrong.
inline QString LayoutFault(QWidget* dialog, const QList<int>& ids) {
    QList<QRect> rects;
    for (int id : ids) {
        QWidget* control = dialog->findChild<QWidget*>(QString::number(id));
        if (!control || !control->isVisible())
            return QStringLiteral("control %1 is not shown").arg(id);
        const QRect rect(control->mapTo(dialog, QPoint(0, 0)), control->size());
        if (!dialog->rect().contains(rect))
            return QStringLiteral("control %1 leaves the dialog").arg(id);
        rects.append(rect);
    }
    for (int i = 0; i < rects.size(); ++i) {
        for (int j = i + 1; j < rects.size(); ++j) {
            if (rects[i].intersects(rects[j]))
                return QStringLiteral("controls %1 and %2 overlap").arg(ids[i]).arg(ids[j]);
        }
    }
    return QString();
}

#pragma once

#include "talk/requestmode.h"

#include <QObject>

class QAction;
class QActionGroup;
class QMenu;
class QPoint;

// Owner of the tray's popup menu (menu 131). Qt gives a popup a foreground owner by itself,
// so no off-screen window is needed; this object builds the menu and relays the chosen
// command to the application.
class CTrayMenuWnd : public QObject {
    Q_OBJECT
public:
    explicit CTrayMenuWnd(QObject* parent = nullptr);
    ~CTrayMenuWnd() override;

    // Puts the radio mark on the item of the given mode and shows the menu at the point.
    void Popup(const QPoint& at, RequestMode mode);
    // Puts the radio mark on the item of the given mode.
    void MarkMode(RequestMode mode);

    QMenu* Menu() const { return menu; }
    QAction* Action(int command) const;

signals:
    void command(int id);

private:
    QAction* AddItem(const QString& text, int id);
    QMenu* menu = nullptr;
    QActionGroup* modes = nullptr;
};

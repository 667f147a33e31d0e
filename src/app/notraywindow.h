#pragma once

#include <QMainWindow>

#include <functional>

class QMenu;
class CTrayPresenceWatcher;

// Where the desktop has no notification area (GNOME without an extension, a bare window
// manager) the tray icon cannot show, and nothing would reach the tray menu. This small main
// window stands in for it: the About box's picture and texts under a menu bar whose one menu
// is the tray menu itself. It shows when there is no tray at start-up or when the tray goes
// away; where a tray exists it never shows by itself.
//
// Closing it hides it while a tray exists; without one it asks for the exit command, as the
// tray menu's "&Close" does (and is refused the same way while the options sheet is open).
class CNoTrayWindow final : public QMainWindow {
    Q_OBJECT
public:
    // trayAvailable tells whether a notification area exists now; null for Qt's own test.
    CNoTrayWindow(QMenu* trayMenu, const QString& memoryText,
                  std::function<bool()> trayAvailable = {}, QWidget* parent = nullptr);
    ~CNoTrayWindow() override;

    // Looks again: shows the window if the tray has gone (or was never there).
    void CheckTray();
    bool TrayAvailable() const;
    CTrayPresenceWatcher* TrayWatcher() const { return trayWatcher; }
    // Restored if minimised, raised and activated.
    void BringToFront();

signals:
    void exitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<bool()> trayAvailable;
    CTrayPresenceWatcher* trayWatcher = nullptr;
    bool hadTray = true;
};

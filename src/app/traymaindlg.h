#pragma once

#include <QDialog>
#include <QTimer>

class QLabel;
class QSystemTrayIcon;

// The hidden main window: it doubles as the About box, owns the tray icon and runs the
// one-second timer that drives the outgoing calls.
class CTrayMainDlg : public QDialog {
    Q_OBJECT
public:
    explicit CTrayMainDlg(QWidget* parent = nullptr);
    ~CTrayMainDlg() override;

    // Installed physical memory in KB, read once at start.
    quint64 memoryKb = 0;
    QSystemTrayIcon* TrayIcon() const { return trayIcon; }

    // The tooltip holds 64 bytes with the terminator.
    static QString TrayToolTip(const QString& versionLine);

signals:
    // The popup menu is to open at the cursor.
    void menuRequested();
    // Timer 110: the current time in whole seconds.
    void tick(qint64 now);

protected:
    bool event(QEvent* e) override;

private:
    QSystemTrayIcon* trayIcon = nullptr;
    QTimer timer;
};

#pragma once

#include <QDialog>

class QLabel;
class QSystemTrayIcon;

// The hidden main window: it doubles as the About box and owns the tray icon. (The one-second
// walk of the outgoing calls runs in the talk engine, so that the core works without windows.)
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
    // The About box's texts, shared with the window shown where there is no tray.
    static QString VersionLine();
    static QString Blurb();
    QString MemoryText() const;

signals:
    // The popup menu is to open at the cursor.
    void menuRequested();

protected:
    bool event(QEvent* e) override;

private:
    QSystemTrayIcon* trayIcon = nullptr;
};

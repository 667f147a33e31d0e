#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>

// Tells when the desktop's notification area may have come or gone. Qt signals no such
// change, and asking it again and again would wake an idle program, so this follows the
// events that announce one: on X11 a change of owner of the tray selection
// (_NET_SYSTEM_TRAY_S0, through XFixes), on D-Bus a change of owner of the
// StatusNotifierWatcher name. Whoever listens asks QSystemTrayIcon again when it fires.
class CTrayPresenceWatcher final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit CTrayPresenceWatcher(QObject* parent = nullptr);
    ~CTrayPresenceWatcher() override;

    // True when the X11 selection is followed (the xcb platform with XFixes).
    bool WatchesX11Selection() const { return selectionAtom != 0; }
    // True when the D-Bus name is followed (a session bus exists).
    bool WatchesDBusName() const { return watchesDBus; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    static constexpr const char* kTraySelection = "_NET_SYSTEM_TRAY_S0";
    static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
    // After a change, it is told again this many milliseconds later.
    static constexpr int kSettleMs[] = {250, 1000, 3000};

signals:
    // Queued after the event, and again a little later (kSettleMs), so that Qt has seen the
    // change too when someone asks it.
    void changed();

private:
    void WatchX11Selection();
    void WatchDBusName();
    void ReportChange();

    uint32_t selectionAtom = 0;
    uint8_t selectionNotifyType = 0;
    bool watchesDBus = false;
};

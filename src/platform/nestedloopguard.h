#pragma once

#include <QEvent>
#include <QObject>

#include <vector>

// Catches what the program must never do: start an event loop while a socket notification, a
// timer or a queued call is being handled (a nested loop there lets the same handler run again
// on state it has not finished with, and keeps the daemon from answering). Once installed it
// tracks those deliveries, and a loop that starts inside one ends the process with a message
// that names the delivery. Off in the released program; the tests turn it on. It hands those
// events on itself, so an application event filter installed after it would see them twice.
class NestedLoopGuard final : public QObject {
public:
    // Installs the guard when KESTROVA_LOOP_GUARD is set to 1; needs the application object.
    static void InstallFromEnvironment();
    static void Install();
    static bool Installed();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    NestedLoopGuard();
    void Check(const char* where) const;

    struct Delivery {
        QEvent::Type type;
        int loopLevel;
        QByteArray receiver;
    };
    std::vector<Delivery> deliveries;
    // The event being handed on to its receiver from inside the filter.
    QEvent* passing = nullptr;
};

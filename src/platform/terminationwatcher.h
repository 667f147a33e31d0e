#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT, SIGTERM and SIGHUP into a queued Qt signal on the event loop, so that a
// signal runs the same orderly shutdown as the tray's "&Close". A signal is never refused.
class TerminationWatcher : public QObject {
    Q_OBJECT
public:
    explicit TerminationWatcher(QObject* parent = nullptr);
    ~TerminationWatcher() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void OnSignalPipe();
    QSocketNotifier* notifier = nullptr;
};

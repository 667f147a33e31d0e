#pragma once

#include <QProcess>
#include <QString>
#include <QtGlobal>

// Pieces the benchmarks share.

// A UDP port free on 127.0.0.1 at the time of asking.
quint16 FreeUdpPort();

// The resident memory of a process (VmRSS), in kilobytes; 0 when it cannot be read.
qint64 ResidentKilobytes(qint64 pid);

// An X server without a screen (Xvfb) of the benchmark's own, on the first free display from
// the one given; stopped when this goes.
class ScratchXServer {
public:
    explicit ScratchXServer(int firstDisplay);
    ~ScratchXServer();
    ScratchXServer(const ScratchXServer&) = delete;
    ScratchXServer& operator=(const ScratchXServer&) = delete;

    bool IsRunning() const { return running; }
    // ":N", for DISPLAY.
    QString Display() const { return QStringLiteral(":%1").arg(display); }

private:
    QProcess server;
    int display = 0;
    bool running = false;
};

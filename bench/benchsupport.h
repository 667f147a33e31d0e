#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QtGlobal>

#include "support/programenvironment.h"

// Pieces the benchmarks share.

// A UDP port free on 127.0.0.1 at the time of asking.
quint16 FreeUdpPort();

// The account name the program goes by (at most 11 characters), as a caller names it.
QByteArray LoginName();

// Asks the daemon at the address and port a LOOK_UP for the name, from 127.0.0.1, once every
// 100 ms until it answers (true) or 30 s have passed.
bool DaemonAnswers(const QString& address, quint16 port, const QByteArray& calledName);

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

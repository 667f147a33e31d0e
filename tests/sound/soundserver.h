#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A PulseAudio server of the test's own: a null sink (float, 48 kHz, stereo) behind a unix
// socket in a temporary folder, so no test depends on a sound server of the machine. What is
// played on it can be recorded from the sink's monitor and measured.
class SoundServer {
public:
    static constexpr int kRate = 48000;

    SoundServer();
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // Starts the server and waits until it answers; false when it does not.
    bool Start();
    // The value for PULSE_SERVER.
    QString Address() const;
    // A server that accepts and never answers (SIGSTOP), and back (SIGCONT).
    void Hang();
    void Resume();

    // Records the sink's monitor as mono float from now on; true once the recording runs.
    bool StartRecording();
    // Frames recorded so far that carry sound (above the noise of a silent sink).
    qint64 SoundingFrames();
    // Waits until sound has come and then no more has come for quietMs; the sounding frames.
    qint64 WaitForQuiet(int quietMs = 800, int timeoutMs = 20000);

private:
    void ReadRecording();

    QTemporaryDir dir;
    QProcess server;
    QProcess recorder;
    QByteArray partial;
    qint64 sounding = 0;
    qint64 recorded = 0;
    bool hung = false;
};

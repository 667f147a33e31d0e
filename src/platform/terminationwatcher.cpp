/*
 * Carries termination signals from the signal handler to the event loop through a pipe. The
 * handler writes the signal number as one byte; the notifier then wakes OnSignalPipe, which emits
 * it as terminationRequested. The pipe is shared by the process and kept for a later watcher, as
 * the handler can reach only static data.
 */
#include "platform/terminationwatcher.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int number) {
    // Only async-signal-safe calls are allowed here, which rules out emitting a Qt signal; write
    // is permitted.
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

TerminationWatcher::TerminationWatcher(QObject* parent) : QObject(parent) {
    if (signalPipe[0] < 0) {
        // The pipe must exist before the handlers are installed. If it cannot be made, the signals
        // keep their existing handling. Non-blocking mode stops the handler from hanging on a full
        // pipe and lets the read loop end.
        if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
    }
    notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationWatcher::OnSignalPipe);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(number, &action, nullptr);
}

TerminationWatcher::~TerminationWatcher() {
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        std::signal(number, SIG_DFL);
}

void TerminationWatcher::OnSignalPipe() {
    unsigned char byte = 0;
    // Drains the pipe, so several signals that arrived together are each emitted.
    while (::read(signalPipe[0], &byte, 1) == 1)
        emit terminationRequested(byte);
}

#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs action on the first modal dialog of type T once it is up; the caller then starts the
// modal run. done is set when the action ran. A dialog the action leaves open (a failed check)
// is rejected, and when nothing comes up within a minute whatever runs modally is closed, so
// that a failing test cannot hang.
template <typename T> void WhenModal(std::function<void(T*)> action, bool* done) {
    auto* poll = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(poll, &QTimer::timeout, [poll, clock, action, done] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            delete clock;
            const QPointer<T> guard(dialog);
            action(dialog);
            if (done)
                *done = true;
            if (guard && guard->isVisible())
                guard->reject();
        } else if (clock->elapsed() > 60000) {
            poll->stop();
            poll->deleteLater();
            delete clock;
            if (QWidget* other = QApplication::activeModalWidget())
                other->close();
        }
    });
    poll->start(10);
}

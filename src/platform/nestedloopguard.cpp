#include "platform/nestedloopguard.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace {

NestedLoopGuard* installed = nullptr;

bool Watched(QEvent::Type type) {
    return type == QEvent::SockAct || type == QEvent::SockClose || type == QEvent::Timer ||
           type == QEvent::MetaCall;
}

const char* TypeName(QEvent::Type type) {
    switch (type) {
    case QEvent::SockAct:
    case QEvent::SockClose:
        return "a socket notification";
    case QEvent::Timer:
        return "a timer";
    default:
        return "a queued call";
    }
}

} // namespace

NestedLoopGuard::NestedLoopGuard() : QObject(QCoreApplication::instance()) {}

void NestedLoopGuard::InstallFromEnvironment() {
    if (qgetenv("KESTROVA_LOOP_GUARD") == "1")
        Install();
}

void NestedLoopGuard::Install() {
    if (installed || !QCoreApplication::instance())
        return;
    installed = new NestedLoopGuard;
    QCoreApplication::instance()->installEventFilter(installed);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, installed,
                [] { installed->Check("waits for events"); });
    connect(installed, &QObject::destroyed, [] { installed = nullptr; });
}

bool NestedLoopGuard::Installed() {
    return installed != nullptr;
}

void NestedLoopGuard::Check(const char* where) const {
    if (deliveries.empty())
        return;
    const Delivery& innermost = deliveries.back();
    if (QThread::currentThread()->loopLevel() <= innermost.loopLevel)
        return;
    qFatal("Kestrova!: a nested event loop %s inside %s to %s", where, TypeName(innermost.type),
           innermost.receiver.constData());
}

bool NestedLoopGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event == passing) {
        passing = nullptr;
        return false;
    }
    Check("delivers an event");
    if (!Watched(event->type()))
        return false;
    // Delivered from here, so that the end of the handler is seen as well.
    QByteArray receiver = watched->metaObject()->className();
    if (!watched->objectName().isEmpty())
        receiver += " \"" + watched->objectName().toUtf8() + '"';
    deliveries.push_back({event->type(), QThread::currentThread()->loopLevel(), receiver});
    passing = event;
    QCoreApplication::sendEvent(watched, event);
    passing = nullptr;
    deliveries.pop_back();
    return true;
}

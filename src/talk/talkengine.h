#pragma once

#include "platform/localidentity.h"
#include "platform/talkendpoint.h"
#include "settings/settings.h"
#include "talk/requestmode.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <functional>
#include <list>
#include <memory>
#include <optional>

class CClientSocket;
class CParty;
class CServerSocket;
class CSessionManager;
class TalkUi;

// The talk half of the application object: the two daemon objects, the session manager, the
// outgoing-call list and the state they share. It runs without any window; the windows reach
// it through TalkUi.
class CTalkEngine : public QObject {
    Q_OBJECT
public:
    CTalkEngine(const TalkEndpoint& endpoint, ::Settings& settings, LocalIdentity& identity,
                TalkUi* ui);
    ~CTalkEngine() override;

    // Creates the daemon objects, the 518 one first. The one-second walk of the outgoing calls
    // runs from then on while the list holds a call. Returns how many of the two ports could be
    // bound.
    int Start();
    // Tears every session down, ends the outgoing calls still waiting for an answer, then
    // closes the 517 daemon object and then the 518 one: releasing a party whose call still
    // runs sends a DELETE through them.
    void Stop();

    CServerSocket* NewFormDaemon() const { return newFormDaemon.get(); }
    CServerSocket* OldFormDaemon() const { return oldFormDaemon.get(); }
    CSessionManager& Sessions() const { return *sessions; }

    // The outgoing-call list, newest first. It owns the calls: each enters it when it starts
    // and leaves it (freed later) when it finishes; the one-second timer runs only while it is
    // not empty.
    const std::list<std::unique_ptr<CClientSocket>>& OutgoingCalls() const { return outgoingCalls; }
    // Starts the party's request sequence at the head of the list and points the party's
    // clientSocket at it while it runs; the call may have ended by the time this returns.
    void StartOutgoingCall(CParty& party);
    // Hands the time to every outgoing call; a tick may end calls.
    void TickOutgoingCalls(qint64 now);
    bool CallTimerActive() const { return callTimer.isActive(); }

    // What the engine was made with. The settings and the identity belong to the application,
    // which changes them (the options sheet); the engine only reads them.
    const TalkEndpoint& Endpoint() const { return endpoint; }
    ::Settings& Settings() const { return settings; }
    LocalIdentity& Identity() const { return identity; }
    // The windows; null in a process without any.
    TalkUi* Ui() const { return ui; }
    void SetUi(TalkUi* windows) { ui = windows; }
    // The answer mode for incoming announcements (the tray's commands set it).
    ::RequestMode RequestMode() const { return requestMode; }
    void SetRequestMode(::RequestMode mode) { requestMode = mode; }

    // The time in whole seconds.
    qint64 Now() const { return clock(); }
    // First IPv4 address of a host name, 4 bytes in network order. Blocks.
    std::optional<QByteArray> LookUpHost(const QByteArray& hostName) const;
    // Host name of 4 address bytes. Blocks.
    std::optional<QByteArray> ReverseLookUp(const QByteArray& address) const;

    // Stand-ins for the operating system, replaceable in tests.
    using Clock = std::function<qint64()>;
    using HostLookUp = std::function<std::optional<QByteArray>(const QByteArray&)>;
    void SetClock(Clock seconds) { clock = std::move(seconds); }
    void SetLookUpHost(HostLookUp lookUp) { lookUpHost = std::move(lookUp); }
    void SetReverseLookUp(HostLookUp lookUp) { reverseLookUp = std::move(lookUp); }

private:
    const TalkEndpoint endpoint;
    ::Settings& settings;
    LocalIdentity& identity;
    TalkUi* ui;
    ::RequestMode requestMode = ::RequestMode::Enabled;
    Clock clock;
    HostLookUp lookUpHost;
    HostLookUp reverseLookUp;

    std::unique_ptr<CServerSocket> newFormDaemon;
    std::unique_ptr<CServerSocket> oldFormDaemon;
    std::unique_ptr<CSessionManager> sessions;
    // A call's sequence ended: it leaves the list, and its party (if any) forgets it.
    void OnCallFinished(CClientSocket* call);

    std::list<std::unique_ptr<CClientSocket>> outgoingCalls;
    QTimer callTimer;
    bool running = false;
};

#include "support/enginerig.h"

#include "support/udpprobe.h"
#include "talk/party.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"

#include <QUdpSocket>
#include <QtEndian>

#include <cstring>

EngineRig::EngineRig(const QString& addressText, quint16 newFormPort, quint16 oldFormPort,
                     const QString& loginName)
    : address(addressText) {
    endpoint.bindAddress = address;
    endpoint.newFormPort = newFormPort;
    endpoint.oldFormPort = oldFormPort;
    identity.loginName = loginName;
    identity.addressOverride = addressText;
    identity.dottedAddress = addressText;
    const quint32 ip = qToBigEndian(address.toIPv4Address());
    identity.address = QByteArray(reinterpret_cast<const char*>(&ip), 4);
    identity.readHostName = [] { return std::optional<QByteArray>("testhost"); };
    identity.lookUpHost = [ip](const QByteArray&) {
        return std::optional<QByteArray>(QByteArray(reinterpret_cast<const char*>(&ip), 4));
    };
    engine = std::make_unique<CTalkEngine>(endpoint, settings, identity, &ui);
    engine->SetClock([this] { return now; });
    engine->SetLookUpHost([this](const QByteArray& host) -> std::optional<QByteArray> {
        const auto it = hosts.constFind(host);
        if (it == hosts.constEnd())
            return std::nullopt;
        const quint32 resolved =
            qToBigEndian(QHostAddress(QString::fromLatin1(*it)).toIPv4Address());
        return QByteArray(reinterpret_cast<const char*>(&resolved), 4);
    });
    engine->SetReverseLookUp([this](const QByteArray& address4) -> std::optional<QByteArray> {
        quint32 ip4;
        std::memcpy(&ip4, address4.constData(), 4);
        const QByteArray dotted = QHostAddress(qFromBigEndian(ip4)).toString().toLatin1();
        const auto it = reverseNames.constFind(dotted);
        if (it == reverseNames.constEnd())
            return std::nullopt;
        return *it;
    });
}

EngineRig::~EngineRig() {
    // Ends the engine while every member its callbacks read still exists.
    engine.reset();
}

bool EngineRig::Start() {
    return engine->Start() == 2;
}

CSessionManager& EngineRig::Sessions() const {
    return engine->Sessions();
}

void EngineRig::Tick(qint64 seconds) {
    // The clock moves before the tick, so the clock callback and the argument give the same time.
    now += seconds;
    engine->TickOutgoingCalls(now);
}

CSession* EngineRig::OnlyOpenSession() const {
    const auto& open = engine->Sessions().OpenSessions();
    return open.size() == 1 ? open.front().get() : nullptr;
}

CParty* EngineRig::FirstPartyOf(CSession* session) const {
    return session ? session->FirstParty() : nullptr;
}

PortPair FreePortPair() {
    // Ports free on every loopback address the tests bind: tried by binding them.
    QList<QHostAddress> addresses;
    for (int last = 1; last <= 9; ++last)
        addresses.append(QHostAddress(QStringLiteral("127.0.0.%1").arg(last)));
    for (int attempt = 0; attempt < 50; ++attempt) {
        const PortPair pair{UnassignedPortCandidate(), UnassignedPortCandidate()};
        if (pair.newForm == pair.oldForm)
            continue;
        bool free = true;
        for (const QHostAddress& address : addresses) {
            // Both sockets close at the end of each pass, which leaves the ports for the caller to
            // bind.
            QUdpSocket a;
            QUdpSocket b;
            if (!a.bind(address, pair.newForm, QAbstractSocket::DontShareAddress) ||
                !b.bind(address, pair.oldForm, QAbstractSocket::DontShareAddress))
                free = false;
        }
        if (free)
            return pair;
    }
    // Both ports are 0 when 50 attempts found no pair.
    return {};
}

TalkSockAddr WireSockAddr(const QHostAddress& host, quint16 port, uint16_t family) {
    TalkSockAddr a;
    a.family = family;
    a.port = port;
    a.address = host.toIPv4Address();
    return a;
}

QByteArray WireRequest(uint8_t type, const QByteArray& lName, const QByteArray& rName,
                       const QHostAddress& ctlHost, quint16 ctlPort, uint32_t idNum) {
    CTL_MSG r;
    r.vers = 1;
    r.type = type;
    r.id_num = idNum;
    r.addr = WireSockAddr(ctlHost, 0);
    r.ctl_addr = WireSockAddr(ctlHost, ctlPort);
    r.pid = 4242;
    SetField(r.l_name, lName);
    SetField(r.r_name, rName);
    return RequestBytes(r);
}

QByteArray WireResponse(uint8_t type, uint8_t answer, uint32_t idNum, const TalkSockAddr& addr) {
    CTL_RESPONSE r;
    r.vers = 1;
    r.type = type;
    r.answer = answer;
    r.id_num = idNum;
    r.addr = addr;
    return ResponseBytes(r);
}

CTL_MSG DecodeAnyRequest(const QByteArray& datagram) {
    // The length alone picks the form; any other size goes to RequestFromBytes.
    if (datagram.size() == kOldCtlMsgSize)
        return DecodeOldRequest(datagram);
    return RequestFromBytes(datagram);
}

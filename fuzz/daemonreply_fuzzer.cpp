// Answers one outgoing call's requests with arbitrary datagrams, as remote talk daemons of
// either form (and a host that forges answers) would send them over loopback, with ticks of
// the one-second timer in between, and compares the requests that reach the daemons, the
// call's state and its status line with a model of the request sequence.
//
// Every address in an answer is turned into this target's own listening socket on 127.0.0.9,
// so a LOOK_UP answered SUCCESS connects to it and nothing leaves the loopback interface.
//
// Input: flags (bit 0: the call uses the old form from the start), then records. A record
// starts with a control byte; bits 0-1: 0 the new-form daemon answers, 1 the old-form daemon,
// 2 another host answers, 3 the timer ticks (bits 2-7: seconds that pass). For an answer,
// bit 2 set means 24 bytes follow, else the next byte gives the size (0 to 63).
#include "../tests/support/recordingpane.h"
#include "fuzzsupport.h"
#include "platform/localidentity.h"
#include "settings/settings.h"
#include "talk/clientsocket.h"
#include "talk/conversationframe.h"
#include "talk/party.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"
#include "talk/talkaddress.h"
#include "talk/talkengine.h"
#include "talk/talkmessages.h"
#include "talk/talkui.h"

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtEndian>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>

namespace {

const QHostAddress kRemote("127.0.0.9");
const QHostAddress kForger("127.0.0.10");
const QByteArray kName = "bob@127.0.0.9";

RecordingPane* g_pane = nullptr;

class Frame final : public ConversationFrame {
public:
    std::unique_ptr<PartyPane> CreatePane(CSession&, CParty&) override {
        auto pane = std::make_unique<RecordingPane>();
        g_pane = pane.get();
        return pane;
    }
    void LayoutPanes(bool) override {}
    PartyPane* LocalPane() override { return nullptr; }
    void ForgetSession() override {}
    // Never closed by a user, so no handler of its own can still be running.
    void DeleteLater() override { delete this; }
};

class Ui final : public TalkUi {
public:
    void ShowNewConversation() override {}
    std::unique_ptr<ConversationFrame> CreateConversationFrame(CSession&, const QString&) override {
        return std::make_unique<Frame>();
    }
    bool FetchAddressPage(QByteArray&) override { return false; }
};

struct Remote {
    QUdpSocket newForm, oldForm, forger;
    QTcpServer listener;
    Remote() {
        BindOrAbort(newForm, kRemote);
        BindOrAbort(oldForm, kRemote);
        BindOrAbort(forger, kForger);
        ListenOrAbort(listener, kRemote);
    }
};

Remote& TheRemote() {
    static Remote remote;
    return remote;
}

struct Wire {
    bool oldForm;
    uint8_t type;
    QByteArray id; // 4 bytes as sent
};

struct Model {
    bool fixed = false;
    bool nextOld = false;
    uint8_t type = LOOK_UP;
    QByteArray id = QByteArray(4, '\0');
    int32_t retryPeriod = 1;
    qint64 lastSend = 0;
    bool ended = false;
    bool connecting = false; // the header may change by itself from here on
    QString header;
    std::deque<Wire> sent;

    void Transmit() {
        if (type == LOOK_UP)
            header = QString::fromLatin1("Checking for invitation from " + kName);
        else if (type == ANNOUNCE)
            header = QString::fromLatin1("Calling " + kName);
        sent.push_back({nextOld, type, id});
        if (!fixed)
            nextOld = !nextOld;
    }
    void Send(uint8_t newType) {
        type = newType;
        retryPeriod = 1;
        Transmit();
    }
    void End(const QByteArray& text) {
        if (!text.isEmpty())
            header = QString::fromLatin1(text);
        ended = true;
        retryPeriod = 0;
    }
    void Tick(qint64 now) {
        if (ended || retryPeriod == 0 || now - lastSend < retryPeriod)
            return;
        lastSend = now;
        Send(type);
    }
    void Answer(bool fromOldPort, const QByteArray& bytes, qint64 now) {
        if (ended || bytes.size() != kCtlResponseSize)
            return;
        if (!fixed) {
            fixed = true;
            nextOld = fromOldPort;
        }
        const auto b = [&](int i) { return uint8_t(bytes[i]); };
        const uint8_t gotType = nextOld ? b(0) : b(1);
        const uint8_t answer = nextOld ? b(1) : b(2);
        if (gotType != type)
            return;
        id = bytes.mid(4, 4);
        const QByteArray number = QByteArray::number(answer);
        switch (type) {
        case LOOK_UP:
            if (answer == SUCCESS) {
                connecting = true;
                Send(DELETE);
            } else if (answer == NOT_HERE) {
                Send(ANNOUNCE);
            } else {
                End("Failed to look up " + kName + " (error #" + number + ")");
            }
            break;
        case ANNOUNCE:
            if (answer == SUCCESS) {
                lastSend = now;
                retryPeriod = 10;
            } else if (answer == NOT_HERE) {
                End(kName + " is not available");
            } else if (answer == PERMISSION_DENIED) {
                End(kName + " is refusing messages");
            } else {
                End("Failed to invite " + kName + " (error #" + number + ")");
            }
            break;
        case DELETE:
            End(QByteArray());
            break;
        }
    }
};

// The requests that reached the two daemons, in the order the model expects them.
void CheckRequests(Model& model, quint16 callPort) {
    Remote& remote = TheRemote();
    for (QUdpSocket* daemon : {&remote.newForm, &remote.oldForm}) {
        while (daemon->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = daemon->receiveDatagram(200);
            const QByteArray bytes = datagram.data();
            Check(!model.sent.empty());
            const Wire expected = model.sent.front();
            model.sent.pop_front();
            Check(datagram.senderPort() == callPort);
            const bool old = daemon == &remote.oldForm;
            Check(expected.oldForm == old);
            if (old) {
                Check(bytes.size() == kOldCtlMsgSize);
                Check(uint8_t(bytes[0]) == expected.type);
                Check(bytes.mid(20, 4) == expected.id);
                Check(bytes.mid(1, 9) == QByteArray("alice\0\0\0\0", 9));
                Check(bytes.mid(10, 9) == QByteArray("bob\0\0\0\0\0\0", 9));
            } else {
                Check(bytes.size() == kCtlMsgSize);
                Check(uint8_t(bytes[0]) == 1 && uint8_t(bytes[1]) == expected.type);
                Check(bytes.mid(4, 4) == expected.id);
                Check(bytes.mid(44, 12) == QByteArray("alice\0\0\0\0\0\0\0", 12));
                Check(bytes.mid(56, 12) == QByteArray("bob\0\0\0\0\0\0\0\0\0", 12));
            }
        }
    }
    // A request goes out in one form at a time, so both lists drain in step.
    Check(model.sent.empty());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartApplication(argc, argv);
    TheRemote();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    Remote& remote = TheRemote();
    Ui ui;
    Settings settings;
    LocalIdentity identity;
    identity.loginName = "alice";
    identity.address = QByteArray("\x7f\x00\x00\x01", 4);
    identity.addressOverride = QStringLiteral("127.0.0.1");
    TalkEndpoint endpoint;
    endpoint.bindAddress = QHostAddress("127.0.0.1");
    endpoint.newFormPort = remote.newForm.localPort();
    endpoint.oldFormPort = remote.oldForm.localPort();
    qint64 now = 1000;
    g_pane = nullptr;
    {
        CTalkEngine engine(endpoint, settings, identity, &ui);
        engine.SetClock([&now] { return now; });
        engine.SetReverseLookUp(NoHost);
        engine.Start();

        Model model;
        model.fixed = model.nextOld = (data[0] & 1) != 0;
        model.lastSend = now;
        CSession* session = engine.Sessions().PlaceCall(
            nullptr, "bob@127.0.0.9", QByteArray(), model.fixed ? engine.OldFormDaemon() : nullptr,
            std::nullopt, false, 0);
        Check(session && g_pane && engine.OutgoingCalls().size() == 1);
        const quint16 callPort = engine.OutgoingCalls().front()->channel.socket->localPort();
        model.Transmit();

        size_t at = 1;
        while (at < size) {
            const uint8_t control = data[at++];
            const int who = control & 3;
            if (who == 3) {
                now += control >> 2;
                engine.TickOutgoingCalls(now);
                model.Tick(now);
            } else {
                qsizetype length = kCtlResponseSize;
                if (!(control & 4)) {
                    if (at >= size)
                        break;
                    length = data[at++] & 63;
                }
                QByteArray bytes(reinterpret_cast<const char*>(data + at),
                                 qMin<qsizetype>(length, qsizetype(size - at)));
                at += size_t(bytes.size());
                if (bytes.size() == kCtlResponseSize) {
                    // Whatever the answer says, its address is our listener.
                    CTL_RESPONSE carrier;
                    carrier.addr = MakeTalkSockAddr(QByteArray("\x7f\x00\x00\x09", 4),
                                                    remote.listener.serverPort(), AF_INET_FAMILY);
                    // The address sits at offset 8 in both forms.
                    bytes.replace(8, 16, ResponseBytes(carrier).mid(8, 16));
                }
                QUdpSocket* from = who == 0   ? &remote.newForm
                                   : who == 1 ? &remote.oldForm
                                              : &remote.forger;
                from->writeDatagram(bytes, QHostAddress("127.0.0.1"), callPort);
                if (who != 2)
                    model.Answer(who == 1, bytes, now);
            }
            Settle();
            CheckRequests(model, callPort);

            const auto& calls = engine.OutgoingCalls();
            Check(calls.empty() == model.ended);
            if (!model.ended) {
                const CClientSocket* call = calls.front().get();
                Check(call->request.type == model.type);
                Check(call->retryPeriod == model.retryPeriod);
                // The id as it will go out: the bytes of the last response.
                CTL_RESPONSE idCarrier;
                idCarrier.id_num = call->request.id_num;
                Check(ResponseBytes(idCarrier).mid(4, 4) == model.id);
            }
            if (!model.connecting)
                Check(g_pane->header == model.header);
        }
        g_pane = nullptr;
    }
    // Whatever the teardown sent, and anything the listener took, goes.
    Settle();
    for (QUdpSocket* socket : {&remote.newForm, &remote.oldForm, &remote.forger})
        while (socket->hasPendingDatagrams())
            socket->receiveDatagram(200);
    while (QTcpSocket* accepted = remote.listener.nextPendingConnection())
        delete accepted;
    return 0;
}

#pragma once

#include "conversation/panehandle.h"
#include "conversation/panehost.h"
#include "conversation/partyview.h"
#include "platform/localidentity.h"
#include "platform/talkendpoint.h"
#include "settings/settings.h"
#include "talk/party.h"
#include "talk/partysocket.h"
#include "talk/session.h"
#include "talk/talkengine.h"

#include <QApplication>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWidget>

#include <cstring>
#include <memory>

// The conversation window as its panes see it: a client view, and records of what they asked.
class RecordingHost final : public PaneHost {
public:
    RecordingHost() { clientView.resize(400, 300); }
    QWidget* ClientView() override { return hasClientView ? &clientView : nullptr; }
    void LayoutPanes(bool markFaces) override { layouts.append(markFaces); }
    void ShowStatusMessage(const QString& text) override { statuses.append(text); }
    void Beep() override { ++beeps; }
    EditFocus& Focus() override { return focus; }
    void FocusChanged() override { ++focusChanges; }

    bool hasClientView = true;
    QList<bool> layouts;
    QStringList statuses;
    int beeps = 0;
    EditFocus focus;
    int focusChanges = 0;
    // Last, so it goes first: closing a shown window takes the focus from its editor, whose
    // focus-out handler still writes to the records above, as the conversation window's do.
    QWidget clientView;
};

// The far end of one party's TCP connection: what it received after the editing characters.
class TestPeer {
public:
    std::unique_ptr<QTcpSocket> socket;
    bool closed = false;

    // Everything received so far.
    QByteArray All() {
        if (socket)
            all.append(socket->readAll());
        return all;
    }
    // The typed bytes, without the three editing characters every connection starts with.
    QByteArray Typed() { return All().mid(3); }

private:
    QByteArray all;
};

// A session of the talk core with parties connected over loopback to test peers, and the
// conversation window's recording host. Nothing is started: no daemon, no calls.
class ConversationFixture {
public:
    ConversationFixture() {
        identity.loginName = QStringLiteral("alice");
        identity.dottedAddress = QStringLiteral("10.0.0.5");
        engine.SetReverseLookUp([](const QByteArray&) { return std::optional<QByteArray>(); });
    }

    ~ConversationFixture() {
        session.Teardown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Adds a remote party at the end of the session; connected to a test peer when asked.
    CParty& AddParty(bool connect, const char* name = "peer") {
        CTL_MSG request;
        std::strncpy(request.l_name, name, sizeof request.l_name - 1);
        request.ctl_addr.family = 2;
        auto owned = std::make_unique<CParty>(request);
        CParty& party = *owned;
        session.AddParty(std::move(owned));
        peers.push_back(std::make_unique<TestPeer>());
        if (connect)
            Connect(party, *peers.back());
        return party;
    }

    // The pane of a remote party, owned by the party through its handle as in the program.
    CPartyView* GivePane(CParty& party) {
        CPartyView* view = CPartyView::Create(host, &party, session, settings, identity);
        if (view)
            party.SetPane(std::make_unique<PaneHandle>(view));
        return view;
    }

    CPartyView* MakeLocalPane() {
        return CPartyView::Create(host, nullptr, session, settings, identity);
    }

    TestPeer& Peer(int index) { return *peers.at(size_t(index)); }

    RecordingHost host;
    Settings settings;
    LocalIdentity identity;
    CTalkEngine engine{Loopback(), settings, identity, nullptr};
    CSession session;

private:
    static TalkEndpoint Loopback() {
        TalkEndpoint endpoint;
        endpoint.bindAddress = QHostAddress(QHostAddress::LocalHost);
        return endpoint;
    }

    void Connect(CParty& party, TestPeer& peer) {
        auto server = std::make_unique<QTcpServer>();
        QVERIFY(server->listen(QHostAddress(QHostAddress::LocalHost), 0));
        party.SetPartySocket(std::make_unique<CPartySocket>(engine, party));
        party.PartySocket()->Connect(QHostAddress(QHostAddress::LocalHost), server->serverPort());
        QTRY_VERIFY_WITH_TIMEOUT(server->hasPendingConnections(), 20000);
        peer.socket.reset(server->nextPendingConnection());
        peer.socket->setParent(nullptr);
        QObject::connect(peer.socket.get(), &QTcpSocket::disconnected, peer.socket.get(),
                         [&peer] { peer.closed = true; });
        QTRY_VERIFY_WITH_TIMEOUT(party.Connected(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(peer.All(), QByteArray("\xfe\x01\x02"), 20000);
        servers.push_back(std::move(server));
    }

    std::vector<std::unique_ptr<QTcpServer>> servers;
    std::vector<std::unique_ptr<TestPeer>> peers;
};

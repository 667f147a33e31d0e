// Feeds arbitrary bytes through a party connection's stream into the command dispatcher of the
// multi-party extension, as a peer of the chosen kind would send them, in a conversation that
// already holds parties the packets can name. Nothing leaves the process: the window makes no
// panes for new parties (so no call is started), host names resolve from a small table, and
// the parties' sockets are never connected, so replies go nowhere.
//
// Input: flags (bits 0-1 choose the peer: version 3 with our marker, ytalk 3, version 2,
// version 4; bit 2: sound_use_remote), then the stream.
#include "fuzzsupport.h"
#include "platform/localidentity.h"
#include "platform/talkendpoint.h"
#include "settings/settings.h"
#include "talk/conversationframe.h"
#include "talk/party.h"
#include "talk/partysocket.h"
#include "talk/partystream.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"
#include "talk/talkaddress.h"
#include "talk/talkengine.h"
#include "talk/talkui.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>

namespace {

class CountingPane final : public PartyPane {
public:
    void SetHeaderText(const QString&) override {}
    void AppendRun(QByteArrayView run) override { shown += run.size(); }
    void EraseLastCharacter() override {}
    bool IsEmpty() const override { return shown == 0; }
    void KillLine() override {}
    void EraseWord() override {}
    void EnableDisconnect(bool) override {}
    void ApplyFont(const LOGFONT& font) override {
        // Only fonts a pane can show get here.
        Check(font.lfHeight >= -1000 && font.lfHeight <= 1000);
        ++fonts;
    }
    void RefreshColours() override {}
    qsizetype shown = 0;
    int fonts = 0;
};

class Ui final : public TalkUi {
public:
    void ShowNewConversation() override {}
    std::unique_ptr<ConversationFrame> CreateConversationFrame(CSession&, const QString&) override {
        return std::make_unique<PanelessFrame>();
    }
    bool FetchAddressPage(QByteArray&) override {
        // No packet may lead to a page fetch.
        std::abort();
    }
};

struct World {
    Ui ui;
    Settings settings;
    LocalIdentity identity;
    TalkEndpoint endpoint;
    std::unique_ptr<CTalkEngine> engine;

    World() {
        endpoint.bindAddress = QHostAddress("127.0.0.1");
        identity.loginName = "alice";
        identity.address = QByteArray("\x7f\x00\x00\x01", 4);
        engine = std::make_unique<CTalkEngine>(endpoint, settings, identity, &ui);
        engine->SetLookUpHost([](const QByteArray& host) -> std::optional<QByteArray> {
            if (host == "carolhost")
                return QByteArray("\x7f\x00\x00\x03", 4);
            return std::nullopt;
        });
        engine->SetReverseLookUp(NoHost);
    }
};

World& TheWorld() {
    static World world;
    return world;
}

std::unique_ptr<CParty> Party(const char* name, const char* dotted, bool connected, bool importing,
                              std::optional<PeerParams> params) {
    CTL_MSG request;
    SetField(request.l_name, name);
    request.ctl_addr = MakeTalkSockAddr(*ParseDottedAddress(dotted), 518, AF_INET_FAMILY);
    auto party = std::make_unique<CParty>(request);
    if (connected)
        party->MarkConnected();
    party->DescribeCall(std::nullopt, importing, false);
    if (importing)
        party->OpenInvitation();
    party->SetPeerParams(params);
    return party;
}

PeerParams Params(uint16_t version, uint16_t marker, uint8_t identity) {
    PeerParams params;
    params.version = version;
    params.marker = marker;
    params.identity = {0, 0, 0, identity};
    return params;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartApplication(argc, argv);
    TheWorld();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    World& world = TheWorld();
    static const PeerParams kinds[] = {Params(3, 123, 0x11), Params(3, 0, 0x11), Params(2, 0, 0),
                                       Params(4, 123, 0x11)};
    const PeerParams peer = kinds[data[0] & 3];
    world.settings.sound_use_remote = (data[0] & 4) != 0;

    // yves sends; nina is connected; olga is being imported; ulf is still being called.
    auto session = std::make_unique<CSession>();
    std::unique_ptr<CParty> yves = Party("yves", "127.0.0.2", true, false, peer);
    auto pane = std::make_unique<CountingPane>();
    CountingPane* shown = pane.get();
    yves->SetPane(std::move(pane));
    CParty* sender = yves.get();
    session->AddParty(std::move(yves));
    session->AddParty(Party("nina", "127.0.0.4", true, false, Params(3, 123, 0x22)));
    session->AddParty(Party("olga", "127.0.0.5", false, true, std::nullopt));
    session->AddParty(Party("ulf", "127.0.0.6", false, false, std::nullopt));
    CSession* open = world.engine->Sessions().OpenConversation(std::move(session));
    Check(open && open->Frame());
    for (const auto& party : open->Parties()) {
        if (party->Connected())
            party->SetPartySocket(std::make_unique<CPartySocket>(*world.engine, *party));
    }

    PartyStream stream;
    stream.onCommandPacket = [&](QByteArrayView packet) {
        sender->PartySocket()->Commands().Dispatch(packet);
    };
    PartyStream::Peer streamPeer;
    streamPeer.erase = 0xFE;
    streamPeer.kill = 0x01;
    streamPeer.wordErase = 0x02;
    streamPeer.hasPeerParams = true;
    streamPeer.version = peer.version;
    const size_t partiesBefore = open->Parties().size();
    stream.Feed(QByteArrayView(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)),
                streamPeer, *shown);
    // The packets are acted upon from the event loop.
    QCoreApplication::sendPostedEvents();

    // Every call a packet placed names a callable party; none imports the local user. One
    // peer's packets add only so many parties.
    Check(open->Parties().size() >= partiesBefore);
    Check(open->Parties().size() - partiesBefore <=
          size_t(PartyCommandDispatcher::kMaxPartiesPerPeer));
    for (auto it = std::next(open->Parties().begin(), qsizetype(partiesBefore));
         it != open->Parties().end(); ++it) {
        const CParty* party = it->get();
        const QByteArray name = FieldText(party->Request().l_name);
        Check(!name.isEmpty() && name.size() <= 11 && !name.contains('@') && !name.contains('/'));
        Check(!party->Importing() ||
              AddressBytes(party->Request().ctl_addr) != world.identity.address);
        Check(party->HostText() && !party->HostText()->contains('@'));
    }
    if (sender->RemoteFont()) {
        Check(sender->RemoteFont()->lfHeight >= -1000 && sender->RemoteFont()->lfHeight <= 1000);
    }
    if (!world.settings.sound_use_remote) {
        Check(shown->fonts == 0);
    }
    world.engine->Sessions().TeardownAll();
    return 0;
}

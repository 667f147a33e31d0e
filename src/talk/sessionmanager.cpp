#include "talk/sessionmanager.h"

#include "platform/latin1.h"
#include "platform/messagebox.h"
#include "talk/clientsocket.h"
#include "talk/conversationfonts.h"
#include "talk/conversationframe.h"
#include "talk/party.h"
#include "talk/ringingdialog.h"
#include "talk/session.h"
#include "talk/talkaddress.h"
#include "talk/talkengine.h"
#include "talk/talkui.h"

#include <QPointer>

#include <cstring>

namespace {

// Pages that lead to pages: how deep address lines may be followed.
constexpr int kMaxAddressDepth = 3;

const char kTooDeepMessage[] =
    "Error: The URLs has repeatly refer to a new set of URLs too many times.  Kestrova! has "
    "stopped processing them just in case they are recursively calling each other.";

bool SameHostBytes(const TalkSockAddr& a, const TalkSockAddr& b) {
    return a.address == b.address;
}

// The same text in two name fields, compared where they lie (a request may not allocate).
template <int N> bool SameFieldText(const char (&a)[N], const char (&b)[N]) {
    return std::strncmp(a, b, N) == 0;
}

QByteArray SourceBytes(quint32 source) {
    return Ipv4Bytes(source);
}

constexpr int kRingingCheckPeriodMs = 1000;

} // namespace

CSessionManager::CSessionManager(CTalkEngine& engine) : engine(engine) {
    ringingTimer.setInterval(kRingingCheckPeriodMs);
    QObject::connect(&ringingTimer, &QTimer::timeout, &ringingTimer,
                     [this] { ExpireRinging(this->engine.Now()); });
}

CSessionManager::~CSessionManager() {
    TeardownAll();
}

uint8_t CSessionManager::HandleLeaveInvite(const CTL_MSG&) {
    // Invitations are the listening parties of open sessions; nothing is stored.
    return SUCCESS;
}

void CSessionManager::HandleLookUp(const CTL_MSG& request, CTL_RESPONSE& response) {
    // A finished call of the same party, earlier in the table, does not hide a live one.
    const CParty* invited = FindInvitation(request);
    if (!invited) {
        response.answer = NOT_HERE;
        return;
    }
    response.addr = invited->Request().addr;
    response.answer = SUCCESS;
}

uint8_t CSessionManager::HandleDelete(const CTL_MSG& request, quint32 source) {
    // Only the caller's own host withdraws its ringing request; netkit's talkd deletes for
    // anyone who names it.
    CSession* pending = FindRequester(request, pendingSessions);
    if (pending && pending->lastMatch && pending->lastMatch->Request().ctl_addr.address == source) {
        std::unique_ptr<CSession> session = RemoveSession(pending);
        session->Teardown();
        return SUCCESS;
    }
    // The peer of an open conversation withdraws its own announcement: nothing to do here.
    if (FindRequester(request, openSessions))
        return SUCCESS;
    return NOT_HERE;
}

uint8_t CSessionManager::HandleAnnounce(const CTL_MSG& request, CServerSocket& daemonSocket,
                                        quint32 source) {
    const QByteArray from = SourceBytes(source);
    // A repeated ANNOUNCE while the user is being rung: still no answer. From where the first
    // one came, it shows that the caller still waits.
    if (CSession* ringing = FindRequester(request, pendingSessions)) {
        if (ringing->callerSource == from)
            ringing->lastAnnounced = engine.Now();
        return NO_REPLY;
    }
    if (const std::optional<uint8_t> given = GivenAnswer(request))
        return *given;
    // A flood of callers rings a few dialogs; the rest are not even kept. The places go by
    // the address the datagram came from, which a sender cannot forge and still hear the
    // answer: counting the claimed ctl_addr would let anyone lock a host out.
    if (pendingSessions.size() >= size_t(kMaxRingingDialogs) ||
        PendingFrom(from) >= kMaxRingingDialogsPerHost)
        return NO_REPLY;
    if (engine.Ui() && !engine.Ui()->MayRing(from))
        return NO_REPLY;
    auto party = std::make_unique<CParty>(request, &daemonSocket);
    party->SetLocalName(FieldText(request.r_name));
    auto session = std::make_unique<CSession>();
    session->parties.push_front(std::move(party));
    session->callerSource = from;
    session->lastAnnounced = engine.Now();
    CSession* ringing = session.get();
    pendingSessions.push_front(std::move(session));
    if (!ringingTimer.isActive())
        ringingTimer.start();
    if (engine.Ui()) {
        if (RingingDialog* dialog = engine.Ui()->CreateRingingDialog(*ringing))
            ringing->requestDialog = dialog;
    }
    return NO_REPLY;
}

void CSessionManager::RememberAnswer(const CTL_MSG& request, uint8_t answer) {
    // New records go to the front with the current time, which keeps the list sorted by age. The
    // size limit here and the expiry in GivenAnswer both rely on that and cut from the back.
    givenAnswers.push_front({AddressBytes(request.ctl_addr), FieldText(request.l_name),
                             request.id_num, answer, engine.Now()});
    while (givenAnswers.size() > kMaxRememberedAnswers)
        givenAnswers.pop_back();
}

std::optional<uint8_t> CSessionManager::GivenAnswer(const CTL_MSG& request) {
    const qint64 now = engine.Now();
    // A record exactly kAnswerMemorySeconds old still counts; the first younger one ends the loop.
    while (!givenAnswers.empty() && now - givenAnswers.back().at > kAnswerMemorySeconds)
        givenAnswers.pop_back();
    const QByteArray host = AddressBytes(request.ctl_addr);
    const QByteArray name = FieldText(request.l_name);
    for (const GivenAnswerRecord& record : givenAnswers) {
        // The id must match as well as host and name, so a fresh announcement with another id
        // rings the user again instead of getting the old answer.
        if (record.id == request.id_num && record.host == host && record.name == name)
            return record.answer;
    }
    return std::nullopt;
}

int CSessionManager::PendingFrom(const QByteArray& source) const {
    int count = 0;
    for (const auto& session : pendingSessions) {
        if (session->callerSource == source)
            ++count;
    }
    return count;
}

void CSessionManager::ExpireRinging(qint64 now) {
    for (auto it = pendingSessions.begin(); it != pendingSessions.end();) {
        CSession* session = (it++)->get();
        if (now - session->lastAnnounced < kRingingLifetimeSeconds)
            continue;
        // As after the caller's DELETE: the dialog turns into its cancelled form.
        std::unique_ptr<CSession> gone = RemoveSession(session);
        gone->Teardown();
    }
    if (pendingSessions.empty())
        ringingTimer.stop();
}

CSession* CSessionManager::FindRequester(const CTL_MSG& request, SessionList& list) {
    for (const auto& session : list) {
        for (const auto& party : session->parties) {
            if (!party || party->Connected())
                continue;
            if (!SameHostBytes(party->Request().ctl_addr, request.ctl_addr))
                continue;
            if (!SameFieldText(party->Request().l_name, request.l_name))
                continue;
            session->lastMatch = party.get();
            return session.get();
        }
    }
    return nullptr;
}

CParty* CSessionManager::FindInvitation(const CTL_MSG& request) {
    for (const auto& session : openSessions) {
        for (const auto& party : session->parties) {
            if (!party || party->Connected() || !party->InviteOpen())
                continue;
            if (!SameHostBytes(party->Request().ctl_addr, request.ctl_addr) ||
                !SameFieldText(party->Request().l_name, request.l_name))
                continue;
            session->lastMatch = party.get();
            return party.get();
        }
    }
    return nullptr;
}

// Compares pointers only and reads nothing from the party; null when neither list holds it.
CSession* CSessionManager::SessionOf(const CParty* party) const {
    if (!party)
        return nullptr;
    for (const SessionList* list : {&openSessions, &pendingSessions}) {
        for (const auto& session : *list) {
            for (const auto& member : session->parties) {
                if (member.get() == party)
                    return session.get();
            }
        }
    }
    return nullptr;
}

// Ownership passes to the caller, so the raw pointer stays good only as long as the result lives.
// Dropping the result destroys the session, and its destructor runs Teardown.
std::unique_ptr<CSession> CSessionManager::RemoveSession(CSession* session) {
    for (SessionList* list : {&pendingSessions, &openSessions}) {
        for (auto it = list->begin(); it != list->end(); ++it) {
            if (it->get() != session)
                continue;
            std::unique_ptr<CSession> removed = std::move(*it);
            list->erase(it);
            return removed;
        }
    }
    return nullptr;
}

// Moves a session over to the open list. One that has a frame is already open and is left alone.
void CSessionManager::OpenConversation(CSession* session) {
    if (!session || session->frame)
        return;
    std::unique_ptr<CSession> owned = RemoveSession(session);
    if (!owned)
        return;
    OpenConversation(std::move(owned));
}

CSession* CSessionManager::OpenConversation(std::unique_ptr<CSession> owned) {
    if (!owned)
        return nullptr;
    CSession& session = *owned;
    openSessions.push_front(std::move(owned));
    if (session.frame)
        return &session;
    const CParty* first = session.FirstParty();
    const QString title = QStringLiteral("Chat with ") +
                          (first ? BytesToText(FormatPartyName(first->Request())) : QString());
    if (engine.Ui())
        session.frame = engine.Ui()->CreateConversationFrame(session, title);
    if (!session.frame)
        return &session;
    for (const auto& party : session.parties) {
        if (!party->Pane())
            GivePane(session, *party);
    }
    if (session.frame)
        session.frame->LayoutPanes(false);
    return &session;
}

void CSessionManager::GivePane(CSession& session, CParty& party) {
    if (!session.frame)
        return;
    party.SetPane(session.frame->CreatePane(session, party));
    // The pane's creation starts the party's call; the engine's outgoing calls own it.
    if (party.Pane() && !party.ClientSocket())
        engine.StartOutgoingCall(party);
}

void CSessionManager::AddPartyToSession(CSession* session, std::unique_ptr<CParty> party) {
    if (!session || !session->frame || !party)
        return;
    CParty& added = *party;
    session->parties.push_back(std::move(party));
    added.SetPane(nullptr);
    GivePane(*session, added);
    if (session->frame)
        session->frame->LayoutPanes(true);
}

void CSessionManager::AcceptRinging(CSession* ringing, CSession* target) {
    // Cleared first: the Teardown at the end of a merge would otherwise call ShowCancelled on the
    // dialog the user has just answered.
    ringing->requestDialog = nullptr;
    // The answer goes out before the session moves, because a merge empties its party list and
    // FirstParty would then return null.
    if (const CParty* caller = ringing->FirstParty())
        caller->SendAnswer(SUCCESS);
    if (target)
        MergeSessions(target, ringing);
    else
        OpenConversation(ringing);
}

void CSessionManager::AnswerRinging(CSession* ringing, uint8_t code) {
    if (const CParty* caller = ringing->FirstParty())
        caller->SendAnswer(code);
    std::unique_ptr<CSession> owned = RemoveSession(ringing);
    // The removed session is still alive in owned. With the pointer cleared, Teardown does not
    // turn the answered dialog into its cancelled form.
    ringing->requestDialog = nullptr;
    if (owned)
        owned->Teardown();
}

void CSessionManager::MergeSessions(CSession* target, CSession* source) {
    if (!target || !source || target == source || !target->frame || source->frame)
        return;
    if (target->parties.size() + source->parties.size() > size_t(kMaxSessionParties)) {
        OpenConversation(source);
        return;
    }
    while (!source->parties.empty()) {
        std::unique_ptr<CParty> party = std::move(source->parties.front());
        source->parties.pop_front();
        CParty& moved = *party;
        moved.SetPane(nullptr);
        target->parties.push_back(std::move(party));
        GivePane(*target, moved);
    }
    source->lastMatch = nullptr;
    if (std::unique_ptr<CSession> owned = RemoveSession(source))
        owned->Teardown();
    else
        source->Teardown();
    if (target->frame)
        target->frame->LayoutPanes(true);
}

void CSessionManager::CloseConversation(CSession* session) {
    if (!session)
        return;
    const std::unique_ptr<CSession> owned = RemoveSession(session);
    // The window told of its end from a handler of its own: it leaves the session now and
    // is freed once that handler has returned.
    std::unique_ptr<ConversationFrame> window = std::move(session->frame);
    session->Teardown();
    if (window)
        window.release()->DeleteLater();
}

void CSessionManager::RingingDialogEnded(const RingingDialog* dialog) {
    if (!dialog)
        return;
    for (SessionList* list : {&pendingSessions, &openSessions}) {
        for (const auto& session : *list) {
            if (session->requestDialog == dialog)
                session->requestDialog = nullptr;
        }
    }
}

void CSessionManager::ApplyFonts() {
    for (const auto& session : openSessions)
        ConversationFonts::Apply(*session, engine.Settings());
}

QByteArray CSessionManager::FormatPartyName(const CTL_MSG& request) const {
    const QByteArray address = AddressBytes(request.ctl_addr);
    std::optional<QByteArray> host = engine.ReverseLookUp(address);
    if (!host || host->isEmpty())
        host = DottedAddress(address);
    return FieldText(request.l_name) + '@' + (host ? *host : QByteArray("invalid address!"));
}

CSession* CSessionManager::ProcessAddressText(const QByteArray& text, CSession* session,
                                              int depth) {
    if (depth > kMaxAddressDepth) {
        ShowMessage(MessageKind::Error, QString::fromLatin1(kTooDeepMessage));
        return nullptr;
    }
    const AddressLine line = ParseAddressLine(text);
    if (line.newConversation) {
        if (engine.Ui())
            engine.Ui()->ShowNewConversation();
        return nullptr;
    }
    return PlaceCall(session, line.address, line.terminal,
                     line.oldForm ? engine.OldFormDaemon() : nullptr, line.localName, false,
                     depth + 1);
}

CSession* CSessionManager::CallAddress(const QByteArray& address, const QByteArray& terminal,
                                       CServerSocket* daemonSocket,
                                       const std::optional<QByteArray>& localName) {
    return PlaceCall(nullptr, address, terminal, daemonSocket, localName, false, 0);
}

CSession* CSessionManager::PlaceCall(CSession* session, const QByteArray& address,
                                     const QByteArray& terminal, CServerSocket* daemonSocket,
                                     const std::optional<QByteArray>& localName, bool importing,
                                     int depth, bool byPacket) {
    if (IsAddressPageUrl(address) && engine.Ui())
        return FetchThenPlace(session, address, terminal, daemonSocket, localName, importing, depth,
                              byPacket);
    return PlaceAddress(session, address, terminal, daemonSocket, localName, importing, byPacket);
}

CSession* CSessionManager::FetchThenPlace(CSession* session, const QByteArray& address,
                                          const QByteArray& terminal, CServerSocket* daemonSocket,
                                          const std::optional<QByteArray>& localName,
                                          bool importing, int depth, bool byPacket) {
    ++fetchesUnderWay;
    // The page may take its time: nothing waits for it here. What the continuation needs is
    // taken by value, and the conversation and the daemon object by identity, since either may
    // be gone when the page arrives.
    const QPointer<CTalkEngine> alive(&engine);
    const uint64_t into = session ? session->id : 0;
    const bool oldForm = daemonSocket && daemonSocket == engine.OldFormDaemon();
    const bool newForm = daemonSocket && daemonSocket == engine.NewFormDaemon();
    struct Outcome {
        bool returned = false;
        bool done = false;
        CSession* placed = nullptr;
    };
    const auto outcome = std::make_shared<Outcome>();
    engine.Ui()->StartAddressPageFetch(address, [=](const std::optional<QByteArray>& line) {
        if (!alive)
            return;
        CSessionManager& sessions = alive->Sessions();
        --sessions.fetchesUnderWay;
        // A conversation closed meanwhile: the call opens a window of its own.
        CSession* target = into ? sessions.SessionById(into) : nullptr;
        CServerSocket* form = oldForm   ? alive->OldFormDaemon()
                              : newForm ? alive->NewFormDaemon()
                                        : nullptr;
        // A failed fetch goes on with the address as it was, which then says why it fails.
        CSession* placed = line ? sessions.ProcessAddressText(*line, target, depth)
                                : sessions.PlaceAddress(target, address, terminal, form, localName,
                                                        importing, byPacket);
        if (!outcome->returned) {
            outcome->done = true;
            outcome->placed = placed;
        }
    });
    outcome->returned = true;
    // A page that came at once gives its result; else the call is on its way.
    return outcome->done ? outcome->placed : session;
}

CSession* CSessionManager::SessionById(uint64_t id) const {
    for (const auto& session : openSessions) {
        if (session->id == id)
            return session.get();
    }
    return nullptr;
}

CSession* CSessionManager::PendingSessionById(uint64_t id) const {
    for (const auto& session : pendingSessions) {
        if (session->id == id)
            return session.get();
    }
    return nullptr;
}

CSession* CSessionManager::PlaceAddress(CSession* session, const QByteArray& address,
                                        const QByteArray& terminal, CServerSocket* daemonSocket,
                                        const std::optional<QByteArray>& localName, bool importing,
                                        bool byPacket) {
    const std::optional<UserAtHost> parts = SplitUserAtHost(address);
    if (!parts) {
        ShowMessage(MessageKind::Error, QStringLiteral("Unable to figure out how to reach ") +
                                            AddressForMessage(address));
        return nullptr;
    }
    const QByteArray& user = parts->user;
    const QByteArray& host = parts->host;
    if (user.isEmpty() || host.isEmpty())
        return session;
    if (session && session->parties.size() >= size_t(kMaxSessionParties)) {
        if (!byPacket)
            ShowMessage(MessageKind::Warning,
                        BytesToText("Unable to add " + address + ": a conversation holds at most " +
                                    QByteArray::number(kMaxSessionParties) + " parties."));
        return nullptr;
    }

    CTL_MSG record;
    SetField(record.l_name, user, 11);
    SetField(record.r_tty, terminal, 15);

    std::optional<QByteArray> resolved = ParseDottedAddress(host);
    if (!resolved)
        resolved = engine.LookUpHost(host);
    if (!resolved || resolved->size() != 4) {
        ShowMessage(MessageKind::Error, BytesToText(user + '@' + host + " is not reachable!"));
        return nullptr;
    }
    record.ctl_addr = MakeTalkSockAddr(*resolved, engine.Endpoint().newFormPort, AF_INET_FAMILY);

    auto party = std::make_unique<CParty>(record, daemonSocket);
    party->DescribeCall(host, importing, byPacket);
    if (localName)
        party->SetLocalName(*localName);

    if (!session) {
        auto created = std::make_unique<CSession>();
        created->parties.push_front(std::move(party));
        return OpenConversation(std::move(created));
    }
    AddPartyToSession(session, std::move(party));
    return session;
}

void CSessionManager::TeardownAll() {
    ringingTimer.stop();
    while (!pendingSessions.empty()) {
        std::unique_ptr<CSession> session = std::move(pendingSessions.front());
        pendingSessions.pop_front();
        if (RingingDialog* dialog = session->requestDialog) {
            dialog->DestroyWindow();
            session->requestDialog = nullptr;
        }
        session->Teardown();
    }
    while (!openSessions.empty()) {
        std::unique_ptr<CSession> session = std::move(openSessions.front());
        openSessions.pop_front();
        if (RingingDialog* dialog = session->requestDialog) {
            dialog->DestroyWindow();
            session->requestDialog = nullptr;
        }
        if (session->frame) {
            session->frame->ForgetSession();
            session->frame.reset();
        }
        session->Teardown();
    }
}

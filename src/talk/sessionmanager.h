#pragma once

#include "talk/talkmessages.h"

#include <QByteArray>
#include <QTimer>

#include <cstdint>

#include <deque>
#include <list>
#include <memory>
#include <optional>

class CParty;
class CServerSocket;
class RingingDialog;
class CSession;
class CTalkEngine;

// Owns every conversation and answers the talk requests that the daemon passes on. Ringing
// requests (no window yet) and open conversations are kept in two lists, newest first. A party
// of an open session with a listening socket is the invitation that LOOK_UP finds.
class CSessionManager {
public:
    using SessionList = std::list<std::unique_ptr<CSession>>;
    // The most parties one conversation holds.
    static constexpr int kMaxSessionParties = 64;

    explicit CSessionManager(CTalkEngine& engine);
    ~CSessionManager();
    CSessionManager(const CSessionManager&) = delete;
    CSessionManager& operator=(const CSessionManager&) = delete;

    // Request handlers; each takes a decoded request.
    uint8_t HandleLeaveInvite(const CTL_MSG& request);
    void HandleLookUp(const CTL_MSG& request, CTL_RESPONSE& response);
    // source: the IPv4 address (host order) the datagram came from. A ringing request is
    // withdrawn only by a DELETE from the host its ctl_addr names.
    uint8_t HandleDelete(const CTL_MSG& request, quint32 source);
    // Rings the user for a new caller: NO_REPLY, the ringing dialog answers later. A copy of
    // an ANNOUNCE the user answered in the last kAnswerMemorySeconds gets that answer again;
    // a caller beyond the limits of ringing requests rings nothing and gets no reply. The
    // places per caller host count the address the datagram came from; a repeat from there
    // keeps the request ringing.
    uint8_t HandleAnnounce(const CTL_MSG& request, CServerSocket& daemonSocket, quint32 source);
    // Ends, as a DELETE would, every ringing request whose caller has not announced for
    // kRingingLifetimeSeconds. The engine's clock gives the time; a timer runs it every
    // second while anything rings.
    void ExpireRinging(qint64 now);
    // The user answered a caller's ANNOUNCE (decoded form): kept a while for its copies.
    void RememberAnswer(const CTL_MSG& request, uint8_t answer);

    // Talk programs resend an unanswered ANNOUNCE, some of them hundreds of times a second;
    // copies still on their way after the answer must not ring again.
    static constexpr qint64 kAnswerMemorySeconds = 10;
    static constexpr size_t kMaxRememberedAnswers = 64;
    // netkit and GNU talk announce again every 30 s, this program every 10 s: a caller silent
    // for longer than two of the slowest periods and a margin has gone.
    static constexpr qint64 kRingingLifetimeSeconds = 75;

    // The newest session of the list with a party that is not connected and matches the
    // request's host address and l_name exactly; sets that session's lastMatch.
    CSession* FindRequester(const CTL_MSG& request, SessionList& list);
    // The open invitation the program left the requester (one of its own calls, listening for
    // the party with this host address and l_name), newest session first; sets that session's
    // lastMatch. Null when there is none.
    CParty* FindInvitation(const CTL_MSG& request);
    // The session, ringing or open, that holds the party; null when none does.
    CSession* SessionOf(const CParty* party) const;
    // Unlinks a session from its list and hands it over; null when it is in neither.
    std::unique_ptr<CSession> RemoveSession(CSession* session);
    // Gives a session of either list its window and every party its pane (which starts the
    // party's call). Nothing for a session that has a window already.
    void OpenConversation(CSession* session);
    // The same for a new session, which joins the open ones.
    CSession* OpenConversation(std::unique_ptr<CSession> session);
    // Adds a party to an open session, with a new pane at the end of the window.
    void AddPartyToSession(CSession* session, std::unique_ptr<CParty> party);
    // Moves every party of a windowless session into an open one and ends the source. When the
    // open one has no room for them, the source opens a window of its own instead.
    void MergeSessions(CSession* target, CSession* source);
    // The ringing dialog's answers for the session it rings, which has its request dialog
    // cleared first, so that nothing on the way cancels the dialog. AcceptRinging sends
    // SUCCESS to the caller and opens the session in a new window, or merges it into target.
    // AnswerRinging sends code to the caller and ends the session.
    void AcceptRinging(CSession* ringing, CSession* target);
    void AnswerRinging(CSession* ringing, uint8_t code);
    // The user closed the conversation window (it tells so from its own handler): the session
    // is removed, torn down and deleted, and its window freed from the event loop.
    void CloseConversation(CSession* session);
    // A ringing dialog's window has gone (answered, closed or cancelled): the session that
    // still rings through it, if any, lets go of it. The windows own their dialogs.
    void RingingDialogEnded(const RingingDialog* dialog);
    // After the options sheet's OK, for every open conversation (ConversationFonts).
    void ApplyFonts();
    // l_name, "@" and the reverse-looked-up host of ctl_addr (the dotted address when there
    // is none, "invalid address!" when not even that can be made).
    QByteArray FormatPartyName(const CTL_MSG& request) const;

    // Address lines and call placement. Each returns the session that received the party, or
    // null when nothing was placed. A call into a conversation that holds kMaxSessionParties
    // is not placed. byPacket marks a call that a peer's packet asked for: it says nothing to
    // the user when it is not placed, and its requests stop after one round (CClientSocket).
    CSession* ProcessAddressText(const QByteArray& text, CSession* session, int depth);
    CSession* CallAddress(const QByteArray& address, const QByteArray& terminal,
                          CServerSocket* daemonSocket, const std::optional<QByteArray>& localName);
    //
    // An address page (a URL) is fetched without waiting: PlaceCall returns at once, with the
    // given session (null without one) unless the page came at once, and the page's call is
    // placed when it arrives, into the same conversation if that is still open, else into a
    // window of its own.
    CSession* PlaceCall(CSession* session, const QByteArray& address, const QByteArray& terminal,
                        CServerSocket* daemonSocket, const std::optional<QByteArray>& localName,
                        bool importing, int depth, bool byPacket = false);
    // How many address-page fetches are under way: a dialog learns from it that its call is on
    // its way though no session has it yet.
    int FetchesUnderWay() const { return fetchesUnderWay; }
    // The open session with this id; null when it has gone.
    CSession* SessionById(uint64_t id) const;
    // The ringing session with this id; null once it was answered, withdrawn or has expired.
    CSession* PendingSessionById(uint64_t id) const;

    // Ends every session, ringing ones first (shutdown).
    void TeardownAll();

    // Read-only views, newest first: the ringing requests (no window) and the open
    // conversations.
    const SessionList& PendingSessions() const { return pendingSessions; }
    const SessionList& OpenSessions() const { return openSessions; }

private:
    // Ringing requests created by ANNOUNCE; these sessions have no window.
    SessionList pendingSessions;
    // Sessions with a conversation window.
    SessionList openSessions;

    // PlaceCall's two halves: the page fetch, and the call to a user at a host.
    CSession* FetchThenPlace(CSession* session, const QByteArray& address,
                             const QByteArray& terminal, CServerSocket* daemonSocket,
                             const std::optional<QByteArray>& localName, bool importing, int depth,
                             bool byPacket);
    CSession* PlaceAddress(CSession* session, const QByteArray& address, const QByteArray& terminal,
                           CServerSocket* daemonSocket, const std::optional<QByteArray>& localName,
                           bool importing, bool byPacket);
    int fetchesUnderWay = 0;

    // Creates the party's pane in the session's window, which starts the party's call.
    void GivePane(CSession& session, CParty& party);
    // The answer the user gave to the same caller's ANNOUNCE with this id_num, if recent.
    std::optional<uint8_t> GivenAnswer(const CTL_MSG& request);
    // Ringing requests whose ANNOUNCE came from an address (4 bytes).
    int PendingFrom(const QByteArray& source) const;

    struct GivenAnswerRecord {
        QByteArray host; // 4 address bytes of ctl_addr
        QByteArray name; // l_name
        uint32_t id = 0; // id_num, host order
        uint8_t answer = 0;
        qint64 at = 0;
    };
    // Newest first.
    std::deque<GivenAnswerRecord> givenAnswers;

    CTalkEngine& engine;
    QTimer ringingTimer;
};

#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CSession;
class ConversationFrame;
class RingingDialog;

// What the talk core needs of the windows. The widgets implement it; tests record.
// Everything but ShowNewConversation has a default that stands for "no such window in this
// build", so that a core without windows (the daemon tests, a bare engine) still runs.
class TalkUi {
public:
    virtual ~TalkUi() = default;

    // Opens the "New Conversation..." dialog, or brings the open one to the front, and makes
    // it the foreground window.
    virtual void ShowNewConversation() = 0;

    // The conversation window of a session, titled as given and not yet holding any party's
    // pane. The session owns it. Null: the session stays without a window.
    virtual std::unique_ptr<ConversationFrame> CreateConversationFrame(CSession& session,
                                                                       const QString& title);

    // Rings the user for a pending session: the dialog shows itself and later answers the
    // caller through the session's first party. The windows own it and free it once its
    // window has gone (RingingDialog). Null: nothing rings and the caller gets no answer.
    virtual RingingDialog* CreateRingingDialog(CSession& session);
    // Whether another ringing dialog may open now for a caller on the host (4 address bytes):
    // the windows count their dialogs, cancelled ones included, against kMaxRingingDialogs
    // and kMaxRingingDialogsPerHost.
    virtual bool MayRing(const QByteArray& callerHost);

    // The default system beep (a bell in a party's text).
    virtual void Beep() {}

    // The end of an address-page fetch: the result line, or nothing when the fetch failed
    // (and said why) or was cancelled.
    using PageFetched = std::function<void(const std::optional<QByteArray>& line)>;
    // Fetches an address page given by URL without waiting for it: done runs once, when the
    // page has arrived or the fetch has ended, possibly before this returns. The default asks
    // FetchAddressPage, for windows that can answer at once.
    virtual void StartAddressPageFetch(const QByteArray& url, PageFetched done);
    // An answer at once: on success replaces text with its result line and returns true; on
    // failure returns false, leaves text unchanged and has reported the failure itself.
    virtual bool FetchAddressPage(QByteArray& text);
};

#include "support/fakeui.h"

#include "talk/party.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"

#include <utility>

FakeFrame::FakeFrame(FakeUi& ui, CSession& session, const QString& title)
    : ui(ui), session(&session), title(title) {
    ui.frames.append(this);
}

FakeFrame::~FakeFrame() {
    ui.frames.removeOne(this);
}

std::unique_ptr<PartyPane> FakeFrame::CreatePane(CSession&, CParty& party) {
    if (refusePanes)
        return nullptr;
    paneParties.append(&party);
    return std::make_unique<RecordingPane>();
}

void FakeFrame::LayoutPanes(bool repaint) {
    ++layouts;
    if (repaint)
        ++repaints;
}

void FakeFrame::ForgetSession() {
    session = nullptr;
    sessionForgotten = true;
}

void FakeFrame::Close(CSessionManager& manager) {
    CSession* closing = session;
    session = nullptr;
    // The manager frees the window once it has let go of it.
    if (closing)
        manager.CloseConversation(closing);
}

void FakeFrame::DeleteLater() {
    // Recorded windows hold no handler of their own that could still be running.
    ++ui.framesFreedLater;
    delete this;
}

void FakeRingingDialog::ShowCancelled(const CSession&) {
    cancelled = true;
    session = nullptr;
}

void FakeRingingDialog::DestroyWindow() {
    session = nullptr;
    destroyed = true;
}

void FakeRingingDialog::Accept(CSessionManager& manager) {
    // Cleared before the manager runs, so a DestroyWindow call from there finds no session, and a
    // second Accept or Answer does nothing more.
    CSession* accepted = std::exchange(session, nullptr);
    destroyed = true;
    if (accepted)
        manager.AcceptRinging(accepted, nullptr);
}

void FakeRingingDialog::Answer(CSessionManager& manager, uint8_t code) {
    CSession* answered = std::exchange(session, nullptr);
    destroyed = true;
    if (answered)
        manager.AnswerRinging(answered, code);
}

FakeUi::~FakeUi() {
    // Windows still open belong to sessions of an engine that is already gone.
    for (FakeFrame* frame : frames)
        frame->session = nullptr;
}

std::unique_ptr<ConversationFrame> FakeUi::CreateConversationFrame(CSession& session,
                                                                   const QString& title) {
    if (refuseFrames)
        return nullptr;
    ++framesCreated;
    return std::make_unique<FakeFrame>(*this, session, title);
}

RingingDialog* FakeUi::CreateRingingDialog(CSession& session) {
    dialogs.push_back(std::make_unique<FakeRingingDialog>(session));
    return dialogs.back().get();
}

bool FakeUi::FetchAddressPage(QByteArray& text) {
    // Noted before text is overwritten, so failed fetches are listed too; on failure text keeps
    // the URL.
    fetched.append(text);
    const auto it = pages.constFind(text);
    if (it == pages.constEnd())
        return false;
    text = *it;
    return true;
}

FakeFrame* FakeUi::FrameOf(const CSession* session) const {
    for (FakeFrame* frame : frames) {
        if (frame->session == session)
            return frame;
    }
    return nullptr;
}

FakeRingingDialog* FakeUi::DialogOf(const CSession* session) const {
    for (const auto& dialog : dialogs) {
        // A cancelled dialog has lost its session, so it is not found by it either.
        if (dialog->session == session && !dialog->destroyed)
            return dialog.get();
    }
    return nullptr;
}

RecordingPane* PaneOf(const CParty* party) {
    return party ? static_cast<RecordingPane*>(party->Pane()) : nullptr;
}

/*
 * Passes the calls a party makes on its pane to the CPartyView behind it, testing the QPointer
 * first so that a call after the window's death is dropped.
 */
#include "conversation/panehandle.h"

#include "conversation/partyview.h"

PaneHandle::PaneHandle(CPartyView* view) : view(view) {}

PaneHandle::~PaneHandle() {
    if (!view)
        return;
    // Detaching comes first because deleteLater leaves the view alive until the event loop runs;
    // hiding takes it off the screen meanwhile.
    view->Detach();
    view->hide();
    view->deleteLater();
}

CPartyView* PaneHandle::View() const {
    return view.data();
}

CPartyView* PaneHandle::ViewOf(PartyPane* pane) {
    if (auto* handle = dynamic_cast<PaneHandle*>(pane))
        return handle->View();
    // A pane that is no handle may be the view itself; null falls through both casts to null.
    return dynamic_cast<CPartyView*>(pane);
}

void PaneHandle::SetHeaderText(const QString& text) {
    if (view)
        view->SetHeaderText(text);
}

void PaneHandle::AppendRun(QByteArrayView run) {
    if (view)
        view->AppendRun(run);
}

void PaneHandle::EraseLastCharacter() {
    if (view)
        view->EraseLastCharacter();
}

bool PaneHandle::IsEmpty() const {
    return !view || view->IsEmpty();
}

void PaneHandle::KillLine() {
    if (view)
        view->KillLine();
}

void PaneHandle::EraseWord() {
    if (view)
        view->EraseWord();
}

void PaneHandle::EnableDisconnect(bool enable) {
    if (view)
        view->EnableDisconnect(enable);
}

void PaneHandle::ApplyFont(const LOGFONT& font) {
    if (view)
        view->ApplyFont(font);
}

void PaneHandle::RefreshColours() {
    if (view)
        view->RefreshColours();
}

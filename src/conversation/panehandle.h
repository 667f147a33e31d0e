#pragma once

#include "talk/partypane.h"

#include <QPointer>

class CPartyView;

// What a party record owns of its pane. The pane is a child window of its conversation window
// and may go with it first (shutdown destroys the windows before the parties); the handle then
// does nothing. Deleting the handle detaches the pane from its party at once and deletes the
// window once control is back in the event loop, since the handle can go inside the pane's own
// button handler ("Close this view").
class PaneHandle final : public PartyPane {
public:
    explicit PaneHandle(CPartyView* view);
    ~PaneHandle() override;
    PaneHandle(const PaneHandle&) = delete;
    PaneHandle& operator=(const PaneHandle&) = delete;

    // Null once the window is gone.
    CPartyView* View() const;
    // The pane of a party, null when it has none or its window is gone.
    static CPartyView* ViewOf(PartyPane* pane);

    void SetHeaderText(const QString& text) override;
    void AppendRun(QByteArrayView run) override;
    void EraseLastCharacter() override;
    bool IsEmpty() const override;
    void KillLine() override;
    void EraseWord() override;
    void EnableDisconnect(bool enable) override;
    void ApplyFont(const LOGFONT& font) override;
    void RefreshColours() override;

private:
    QPointer<CPartyView> view;
};

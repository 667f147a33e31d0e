#pragma once

#include "conversation/inputedit.h"
#include "platform/logfont.h"
#include "talk/partypane.h"

#include <QBrush>
#include <QWidget>

class CParty;
class CSession;
class LocalIdentity;
class PaneButton;
class PaneHost;
class QLineEdit;
struct Settings;

// One participant's pane in a conversation window: a one-line header, the participant's text
// (a CInputEdit) and, for a remote party, the "Close this view" and "Disconnect Party" buttons.
// The pane draws only its sunken frame (and its face when asked to); the text control draws the
// text in the colours the pane answers.
//
// Every control can be found by its identifier: objectName is the decimal control id, "19866"
// for the pane itself, "108" the header, "147" the close button, "153" the disconnect button,
// "109" the text. The ids repeat in every pane, so look them up inside one pane.
//
// A remote pane belongs to its party through a PaneHandle (the party may outlive the window);
// the local pane belongs to its window.
class CPartyView : public QWidget, public PartyPane {
    Q_OBJECT
public:
    static constexpr int kWindowId = 19866;
    static constexpr int kHeaderId = 108;
    static constexpr int kCloseId = 147;
    static constexpr int kDisconnectId = 153;

    // Makes the pane as a child of the window's client view: the local pane when party is null,
    // else the pane of that remote party of the session. Null when the window has no client
    // view yet. The window lays it out later. settings and identity are read, not copied: the
    // colours follow the settings on every repaint.
    static CPartyView* Create(PaneHost& host, CParty* party, CSession& session,
                              const Settings& settings, const LocalIdentity& identity);

    // "You are " + the effective local name toward the session's first party + "@" + the
    // dotted address; with no party the name is defaultuser, or loginName when that is empty.
    static QString LocalHeaderText(const CSession& session, const Settings& settings,
                                   const LocalIdentity& identity);

    // PartyPane: what the party connection writes.
    void SetHeaderText(const QString& text) override;
    void AppendRun(QByteArrayView run) override;
    void EraseLastCharacter() override;
    bool IsEmpty() const override;
    void KillLine() override;
    void EraseWord() override;
    void EnableDisconnect(bool enable) override;
    void ApplyFont(const LOGFONT& font) override;
    void RefreshColours() override;

    bool IsLocal() const { return local; }
    CParty* Party() const { return party; }
    QLineEdit* Header() const { return header; }
    CInputEdit* Text() const { return text; }
    // Null in the local pane.
    PaneButton* CloseButton() const { return closeButton; }
    PaneButton* DisconnectButton() const { return disconnectButton; }

    // The header as it reads now and the whole text with CR LF line breaks, as bytes.
    QByteArray HeaderBytes() const;
    QByteArray TextBytes() const;

    // The colours of the text area: the local user's, the party's own once it sent its style,
    // or the remote defaults. The background brush is kept and made again only when the
    // background colour changes.
    CInputEdit::Colours TextColours();
    int BrushCreations() const { return brushCreations; }

    // Paint the pane's face once on the next paint; set by the window's layout.
    bool repaintFace = false;

    // The party record is going away: the pane forgets it and its session, and its buttons do
    // nothing from now on.
    void Detach();

    // Command 147 "Close this view": the party leaves the session, the window lays out its
    // panes again, and the party is released and deleted, which takes this pane with it.
    void CloseView();
    // Command 153 "Disconnect Party": hangs up a connected party as if the peer had closed.
    void DisconnectParty();
    // Puts the keyboard focus into this pane's text.
    void FocusEditor();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    CPartyView(PaneHost& host, CParty* party, CSession& session, const Settings& settings,
               const LocalIdentity& identity, QWidget* parent);

    PaneHost& host;
    CParty* party;
    CSession* session;
    const Settings& settings;
    const bool local;
    QLineEdit* header = nullptr;
    PaneButton* closeButton = nullptr;
    PaneButton* disconnectButton = nullptr;
    CInputEdit* text = nullptr;
    QBrush backgroundBrush;
    COLORREF brushColour = 0;
    bool hasBrush = false;
    int brushCreations = 0;
};

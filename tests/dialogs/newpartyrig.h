#pragma once

#include "support/enginerig.h"
#include "support/recordingmessagebox.h"
#include "support/whenmodal.h"
#include "talk/talkui.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class CNewPartyDlg;
class QTreeWidgetItem;

// The windows of an engine rig, noting the cursor that is up whenever a conversation window
// is asked for (the dialog shows the wait cursor while it places calls).
class CursorUi final : public TalkUi {
public:
    explicit CursorUi(FakeUi& frames) : frames(frames) {}

    void ShowNewConversation() override { frames.ShowNewConversation(); }
    std::unique_ptr<ConversationFrame> CreateConversationFrame(CSession& session,
                                                               const QString& title) override {
        const QCursor* cursor = QApplication::overrideCursor();
        cursors.append(cursor ? cursor->shape() : Qt::ArrowCursor);
        return frames.CreateConversationFrame(session, title);
    }
    RingingDialog* CreateRingingDialog(CSession& session) override {
        return frames.CreateRingingDialog(session);
    }
    void Beep() override { frames.Beep(); }
    bool FetchAddressPage(QByteArray& text) override { return frames.FetchAddressPage(text); }

    QList<Qt::CursorShape> cursors;

private:
    FakeUi& frames;
};

// An engine on 127.0.0.1 (free ports, the account name "alice") whose windows record, and a
// recorder for message boxes. Calls go to 127.0.0.1, where nothing needs to answer.
class NewPartyRig {
public:
    NewPartyRig();
    ~NewPartyRig();

    CTalkEngine& Engine() const { return *rig.engine; }
    Settings& settings() { return rig.settings; }
    LocalIdentity& identity() { return rig.identity; }
    FakeUi& frames() { return rig.ui; }
    CSessionManager& Sessions() const { return rig.Sessions(); }
    // The open sessions, oldest first.
    QList<CSession*> OpenSessions() const;

    RecordingMessageBox messages;
    PortPair ports = FreePortPair();
    EngineRig rig;
    CursorUi ui;
    bool started = false;
};

// The dialog's control with the given identifier.
template <typename T = QWidget> T* Control(QWidget* dialog, int id) {
    return dialog->findChild<T*>(QString::number(id));
}

// "<user>@<host text>" of every party of a session, in call order.
QStringList PartyNames(const CSession* session);

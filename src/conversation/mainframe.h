#pragma once

#include "conversation/panehost.h"
#include "talk/conversationframe.h"

#include <QDateTime>
#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class CPartyView;
class CSession;
class CTalkEngine;
class QAction;
class QFrame;
class QLabel;
class QMenu;
class QShortcut;
class QToolBar;
class SaveFileDialog;

// The window of one open conversation: menu, toolbar, status bar and accelerators around a
// client view in which the local user's pane sits on top of one pane per remote party, in equal
// bands. It owns the local pane; the remote panes belong to their parties. Its window-level
// commands act on the text control that has the focus.
//
// Controls can be found by their identifiers: the actions, toolbar buttons and shortcuts carry
// the decimal command id as objectName, the toolbar is "59392" (0xE800), the status bar "59393"
// (0xE801) and the client view "59648" (0xE900).
//
// Closing the window ends the conversation: the window tells the session manager, which
// removes the session, tears it down (its connections close), deletes it and frees the window
// with deleteLater. When the session destroys the window instead (shutdown, after
// ForgetSession), the session is left alone.
class CMainFrame final : public QMainWindow, public ConversationFrame, public PaneHost {
    Q_OBJECT
public:
    // Options and About are the application's: applicationCommand receives their ids.
    CMainFrame(CTalkEngine& engine, CSession& session, const QString& title,
               std::function<void(int id)> applicationCommand);
    ~CMainFrame() override;

    // The window of a session as the session manager gets it: made, shown at its default size
    // and place, the focus in no text control.
    static std::unique_ptr<ConversationFrame>
    Create(CTalkEngine& engine, CSession& session, const QString& title,
           std::function<void(int id)> applicationCommand);

    // ConversationFrame
    std::unique_ptr<PartyPane> CreatePane(CSession& session, CParty& party) override;
    // Bands of h = (H + 2) / (n + 1) for the local pane and each of the n parties (a party
    // without a pane keeps its band empty), overlapping the left, right and top edges by one
    // pixel so that the panes' outer frame lines are hidden there; the last band ends one pixel
    // below the bottom.
    void LayoutPanes(bool markFaces) override;
    PartyPane* LocalPane() override;
    void ForgetSession() override;
    void DeleteLater() override;

    // PaneHost
    QWidget* ClientView() override;
    void ShowStatusMessage(const QString& text) override;
    void Beep() override;
    EditFocus& Focus() override { return focus; }
    void FocusChanged() override;
    void FocusLocalEditor() override;

    CSession* Session() const { return session; }
    CPartyView* LocalView() const;
    QToolBar* ToolBar() const { return toolBar; }
    // The text of the status bar's message pane (shown cut with "..." when it is too long).
    QString StatusText() const;

    // The menu item or toolbar button of a command; null for an id the window has none for.
    QAction* Command(int id) const;
    // The command's enabling rule, as it holds now.
    bool IsCommandEnabled(int id) const;
    // What the command does when it is enabled; nothing otherwise. Menu items, toolbar buttons
    // and accelerators all end here.
    void RunCommand(int id);

    // The accelerator table: key sequence and command id, in table order.
    struct Accelerator {
        const char* keys;
        int command;
    };
    static const std::vector<Accelerator>& Accelerators();

    // Stand-ins for tests: the save-file dialog (a real one by default) and the clock of the
    // log's date line.
    void SetSaveFileDialog(std::unique_ptr<SaveFileDialog> dialog);
    std::function<QDateTime()> clock;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenu();
    void BuildToolBar();
    void BuildStatusBar();
    void BuildAccelerators();
    void SetMessage(const QString& text);
    // The mouse is over a menu item (null: over none): a greyed one shows its prompt.
    void ShowGreyedPrompt(QAction* item);
    QAction* MakeCommand(int id, const QString& text);
    // Sets every command's enabled state (and the bars' check marks) from the rules.
    void UpdateCommands();
    // A pane whose party has left the session hands the focus to the client view, so that Qt
    // does not move it into a neighbour's text when the pane goes.
    void ParkFocusOfLeavingPanes();
    // The user closed the window: the local pane goes, then the conversation ends.
    void EndConversation();
    void AddNewParty();
    void SaveSessionAs();

    CTalkEngine& engine;
    CSession* session;
    std::function<void(int)> applicationCommand;
    std::unique_ptr<SaveFileDialog> saveFileDialog;
    EditFocus focus;
    QPointer<CPartyView> localPane;
    QFrame* clientEdge = nullptr;
    QWidget* clientView = nullptr;
    QToolBar* toolBar = nullptr;
    QLabel* messagePane = nullptr;
    QString statusMessage;
    QHash<int, QAction*> commands;
    QList<QMenu*> menus;
    QList<QShortcut*> accelerators;
    bool created = false;
    bool ending = false;
    bool greyedPromptShown = false;
};

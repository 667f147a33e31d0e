#pragma once

#include "talk/ringingdialog.h"

#include <QByteArray>
#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <vector>

class CSession;
class CTalkEngine;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;
class SoundPlayer;

// Rings the user for one incoming talk request and carries the answer back to the caller. The
// caller's ANNOUNCE is answered from here, when the user presses a button. When the caller
// withdraws while the dialog is up, it turns into a dialog that offers to call back.
//
// Modeless, without a parent, on top of other windows; one per pending caller. The windows
// that made it own it: once its window is destroyed it emits ended() and its owner frees it.
// The pending session points at it through its request dialog; the dialog finds the session
// again by id whenever it acts, and tells the session manager when its window goes.
class CChatRequestDlg final : public QDialog, public RingingDialog {
    Q_OBJECT
public:
    // Dialog template, controls (each control's objectName is its number) and tool tips.
    static constexpr int IDD = 139;
    static constexpr int IDC_MESSAGE = 1061;
    static constexpr int IDC_CALLER = 1004;
    static constexpr int IDC_NEW_WINDOW = 1051;
    static constexpr int IDC_ADD_TO_SESSION = 1052;
    static constexpr int IDC_SESSIONS = 1054;
    static constexpr int IDC_UPDATE = 1062;
    static constexpr int IDC_OK = 1;
    static constexpr int IDC_REFUSE = 1055;
    static constexpr int IDC_NOT_HERE = 1056;
    static constexpr int IDC_CANCEL = 2;
    static constexpr int IDS_TIP_UPDATE = 61217;
    static constexpr int IDS_TIP_SESSIONS = 61218;
    static constexpr int IDS_TIP_OK = 61219;
    static constexpr int IDS_TIP_REFUSE = 61220;
    static constexpr int IDS_TIP_NOT_HERE = 61221;
    static constexpr int IDS_TIP_CANCEL = 61222;

    // Rings the user for a pending session: plays the ring sound and shows the dialog. The sound
    // player must outlive the dialog, which stops all sound when its window goes; a dialog still up
    // when the engine goes closes itself.
    static CChatRequestDlg* Create(CTalkEngine& engine, CSession& session, SoundPlayer& sound);
    ~CChatRequestDlg() override;

    // RingingDialog
    void ShowCancelled(const CSession& session) override;
    void DestroyWindow() override;

    // Whether another dialog may ring for a caller on the host (4 address bytes): every open
    // dialog counts, ringing or cancelled, against kMaxRingingDialogs in all and
    // kMaxRingingDialogsPerHost for its caller's host.
    static bool MayRing(const QByteArray& callerHost);
    // A cancelled dialog that the user never touched (no key or mouse press in it) closes by
    // itself this long after it turned cancelled.
    static constexpr int kUntouchedCancelledLifetimeMs = 60000;
    void SetUntouchedCancelledLifetime(int ms) { untouchedCancelledLifetimeMs = ms; }
    bool IsTouched() const { return touched; }

    // The request's time as the message line shows it, e.g. "Friday, March 07 at 03:04PM".
    static QString FormatRequestTime(const QDateTime& time);
    // The tool tip texts, by string id; empty for any other id.
    static QString ToolTipText(int id);

    // The session still waiting for an answer, found again by its id; null once it was
    // answered or withdrawn.
    CSession* PendingSession() const;
    // 0: a new window; 1: add to the chosen open session.
    int Choice() const { return choice; }
    bool IsWindowDestroyed() const { return windowDestroyed; }
    // How far each ringing dialog sits below and right of the one before it.
    QPoint CascadeStep() const;

    // Enter and the default button: "Cha&t", or "Ca&ll back" once cancelled.
    void accept() override;
    // Escape and the close box: "&Ignore", or "&Close" once cancelled.
    void reject() override;

signals:
    // The window has gone: the owner frees the dialog (deleteLater).
    void ended();

protected:
    // Notes the user's key and mouse presses anywhere in the dialog.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct SessionItemLink {
        QTreeWidgetItem* item;
        // Found again by id when chosen: the session may have closed since.
        uint64_t sessionId;
    };

    CChatRequestDlg(CTalkEngine& engine, CSession& session, SoundPlayer& sound);

    void BuildControls();
    // Several ringing dialogs cascade rather than cover each other exactly.
    void PlaceCascaded();
    void OnInitDialog();
    void OnOK();
    void OnCancel();
    void OnChoiceClicked();
    void OnUpdate();
    void FillSessionTree();
    CSession* ChooseTarget() const;
    // Clears r_tty in the request of every party of the session.
    static void ClearTerminals(CSession& session);
    void AnswerAndClose(uint8_t code);
    // Data exchange between the members and the controls.
    void ReadControls();
    void WriteControls();
    void DestroyWindowNow();

    std::vector<SessionItemLink> links;
    QRadioButton* newWindowRadio = nullptr;
    QRadioButton* addToSessionRadio = nullptr;
    QButtonGroup* choiceGroup = nullptr;
    QTreeWidget* sessionTree = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* refuseButton = nullptr;
    QPushButton* notHereButton = nullptr;
    QPushButton* updateButton = nullptr;
    QLineEdit* callerEdit = nullptr;
    QLabel* messageLabel = nullptr;
    QByteArray callerText;
    QString messageText;
    int choice = -1;
    // The ringing session's id; 0 once it was answered or withdrawn.
    uint64_t pendingId;

    // Null once the engine is gone; a cancelled dialog then has nobody to call back through.
    QPointer<CTalkEngine> engine;
    SoundPlayer& sound;
    bool windowDestroyed = false;
    // The caller's host (4 address bytes), kept for the limits after the request has gone.
    QByteArray callerHost;
    bool touched = false;
    int untouchedCancelledLifetimeMs = kUntouchedCancelledLifetimeMs;
};

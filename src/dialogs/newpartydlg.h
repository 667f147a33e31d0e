#pragma once

#include <QByteArray>
#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <optional>

class CSession;
class CSpeedDialTree;
class CTalkEngine;
class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Where the user names whom to call: an address typed or taken from the history (mode 0), or a
// speed-dial group or member (mode 1), with an optional remote terminal and another local name
// for the call. The speed-dial groups are edited here in a working copy that OK takes over.
//
// Two forms. The new-conversation form ("New Conversation...") is modeless and exists once,
// through a pointer that the application keeps (ShowNewConversation); its calls open new
// conversations, a group's calls all into one. The add-a-party form belongs to one open
// conversation, runs modally (AddParty) and places its calls into that session.
class CNewPartyDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxUserName = 11;
    enum { AddressMode = 0, SpeedDialMode = 1 };

    // session: the conversation that the calls join; null for the new-conversation form.
    CNewPartyDlg(CTalkEngine& engine, CSession* session, QWidget* parent = nullptr);
    ~CNewPartyDlg() override;

    // New Talk Session: brings the dialog that instance points at to the front, or creates the
    // new-conversation form, shows it and sets instance to it. The dialog clears instance when
    // it closes and deletes itself; instance must outlive it (or hold no dialog).
    static CNewPartyDlg* ShowNewConversation(CTalkEngine& engine, QPointer<CNewPartyDlg>& instance);
    // "Add a &New party...": runs the add-a-party form for session modally over parent.
    // Returns QDialog::Accepted when a call was placed.
    static int AddParty(CTalkEngine& engine, CSession& session, QWidget* parent);

    int Mode() const;
    // The session the calls go into: the conversation of the add-a-party form, or the one
    // that a speed-dial call of the new-conversation form opened; null before.
    CSession* TargetSession() const { return targetSession; }
    CSpeedDialTree* Tree() const { return tree; }
    // The text under the user name.
    QString NameHint() const;

public slots:
    // OK: places the call(s); the dialog stays open when nothing could be placed.
    void accept() override;
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyEnabling();
    // The add-a-party form's conversation can end while the dialog is up.
    bool TargetIsOpen() const;
    CSession* Place(const QByteArray& address, const QByteArray& terminal,
                    const std::optional<QByteArray>& localName);
    void ReleaseProgramPointer();

    CTalkEngine& engine;
    CSession* targetSession;
    // The target's id, by which it is found again after a step that can end it.
    uint64_t targetId;
    const bool addingParty;
    bool engineGone = false;
    // The application's pointer to the new-conversation form.
    QPointer<CNewPartyDlg>* programPointer = nullptr;

    CSpeedDialTree* tree = nullptr;
    QButtonGroup* modeGroup = nullptr;
    QAbstractButton* addressModeButton = nullptr;
    // A call is being placed (a page may be fetched meanwhile): OK waits for it.
    bool placing = false;
    QComboBox* addressCombo = nullptr;
    QPushButton* addButton = nullptr;
    QPushButton* removeButton = nullptr;
    QPushButton* modifyButton = nullptr;
    QLineEdit* userNameEdit = nullptr;
    QLabel* nameHint = nullptr;
    QLineEdit* ttyEdit = nullptr;
};

#pragma once

#include "webdial/ftpcontrolsocket.h"
#include "webdial/ftpowner.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>

struct Settings;
class LocalIdentity;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The upload of the address page: a modeless dialog that exists once, asks for the password
// when so set, shows the FTP client's progress in its status control and drives the
// directory change, the store and the page itself.
class CAddressUploadDlg : public QDialog, public FtpOwner {
    Q_OBJECT
public:
    // The steps of the upload.
    enum Step { LoggingIn = 0, DirectorySent = 1, StoreSent = 2, PageSent = 3 };

    static const QString kMissingSettingsText;

    // The tray command and the start-up upload. Trims webdial_addr and webdial_file in the
    // settings; when either is empty, or a setting that goes into an FTP command holds a line
    // break, explains in a message box and uploads nothing. An open dialog (instance) is
    // brought to the front instead. Otherwise creates the dialog, shows it and sets instance;
    // the dialog clears it when it closes and deletes itself. settings, identity and instance
    // must outlive the dialog (the application destroys a dialog still open at shutdown
    // through instance). ftpPort is for tests.
    static CAddressUploadDlg* UploadAddressPage(Settings& settings, LocalIdentity& identity,
                                                bool startingUp,
                                                QPointer<CAddressUploadDlg>& instance,
                                                quint16 ftpPort = CFtpControlSocket::kFtpPort);

    CAddressUploadDlg(Settings& settings, LocalIdentity& identity, bool startingUp,
                      quint16 ftpPort = CFtpControlSocket::kFtpPort);
    ~CAddressUploadDlg() override;

    void SetFtpStatus(const QString& text) override;

    // The status text exactly as set (line breaks as CR LF).
    const QString& StatusText() const { return statusText; }
    int CurrentStep() const { return step; }
    CFtpControlSocket* ControlSocket() const { return controlSocket.get(); }

public slots:
    // "&Upload Now": takes the password from its field and starts the FTP dialogue.
    void UploadNow();
    void done(int result) override;

private:
    void OnFtpEvent(int code);
    void Finished(const QString& message);
    void SendStore();
    void SetStatus(const QString& text);
    void DropControlSocket();

    std::unique_ptr<CFtpControlSocket> controlSocket;
    int step = LoggingIn;
    const bool startedAtStartup;
    Settings& settings;
    LocalIdentity& identity;
    const quint16 ftpPort;
    QPointer<CAddressUploadDlg>* programPointer = nullptr;

    QPushButton* cancelButton = nullptr;
    QPushButton* uploadButton = nullptr;
    QLineEdit* passwordEdit = nullptr;
    QLineEdit* pathEdit = nullptr;
    QLineEdit* loginEdit = nullptr;
    QPlainTextEdit* statusEdit = nullptr;
    QString statusText;
};

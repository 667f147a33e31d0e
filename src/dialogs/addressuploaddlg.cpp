#include "dialogs/addressuploaddlg.h"

#include "platform/localidentity.h"
#include "platform/messagebox.h"
#include "res/resource.h"
#include "settings/settings.h"
#include "webdial/ftpdatasocket.h"
#include "webdial/uploadpage.h"
#include "widgets/dialogframe.h"
#include "widgets/waitcursor.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString Id(int id) {
    return QString::number(id);
}

// Blanks, tabs and line ends only.
bool IsTrimmed(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The second loop stops at begin, so a text of blanks only leaves begin equal to end and becomes
// empty. For " a b\r\n" begin stops at 1 and end at 4, and mid(1, 3) gives "a b"; the inner blank
// stays.
void TrimInPlace(QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsTrimmed(text[begin]))
        ++begin;
    while (end > begin && IsTrimmed(text[end - 1]))
        --end;
    text = text.mid(begin, end - begin);
}

// CommandLine returns no value for a text it rejects. The verb "x" is a placeholder; nothing is
// sent here.
bool BreaksCommandLine(const QString& text) {
    return !CFtpControlSocket::CommandLine("x", text).has_value();
}

} // namespace

const QString CAddressUploadDlg::kMissingSettingsText = QStringLiteral(
    "If you have a web space which is accessible to you via FTP, Kestrova! can upload a web page "
    "containing your current IP address to it. Other Kestrova! users can then type in the "
    "page's URL to reach you.\r\n\r\nTo use this feature, you need to at least specify the web "
    "server address and file name by going to Options, Web Dialing.");

CAddressUploadDlg* CAddressUploadDlg::UploadAddressPage(Settings& settings, LocalIdentity& identity,
                                                        bool startingUp,
                                                        QPointer<CAddressUploadDlg>& instance,
                                                        quint16 ftpPort) {
    TrimInPlace(settings.webdial_addr);
    TrimInPlace(settings.webdial_file);
    if (settings.webdial_addr.isEmpty() || settings.webdial_file.isEmpty()) {
        ShowMessage(MessageKind::Information, kMissingSettingsText);
        return nullptr;
    }
    // These go into command lines; a line break would add commands of its own.
    for (const QString* value : {&settings.webdial_name, &settings.webdial_pass,
                                 &settings.webdial_path, &settings.webdial_file}) {
        if (BreaksCommandLine(*value)) {
            ShowMessage(MessageKind::Error, CFtpControlSocket::kLineBreakText);
            return nullptr;
        }
    }

    if (CAddressUploadDlg* open = instance.data()) {
        open->setWindowState(open->windowState() & ~Qt::WindowMinimized);
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }

    auto* dialog = new CAddressUploadDlg(settings, identity, startingUp, ftpPort);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->programPointer = &instance;
    instance = dialog;
    dialog->setWindowTitle(QStringLiteral("FTP your address info to ") + settings.webdial_addr +
                           QStringLiteral("..."));
    dialog->show();
    if (!settings.webdial_pass_ask || settings.webdial_name.isEmpty())
        dialog->UploadNow();
    return dialog;
}

CAddressUploadDlg::CAddressUploadDlg(Settings& settings, LocalIdentity& identity, bool startingUp,
                                     quint16 ftpPort)
    : QDialog(nullptr), startedAtStartup(startingUp), settings(settings), identity(identity),
      ftpPort(ftpPort) {
    setObjectName(Id(IDD_ADDRESS_UPLOAD));
    setWindowTitle(QStringLiteral("FTP your current address to a web server..."));

    statusEdit = new QPlainTextEdit(this);
    statusEdit->setObjectName(Id(IDC_UPLOAD_STATUS));
    statusEdit->setReadOnly(true);
    ShowAsReadOnly(statusEdit);
    statusEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    statusEdit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    statusEdit->setMinimumHeight(statusEdit->fontMetrics().lineSpacing() * 5);

    loginEdit = new QLineEdit(this);
    loginEdit->setObjectName(Id(IDC_UPLOAD_LOGIN_NAME));
    loginEdit->setReadOnly(true);
    ShowAsReadOnly(loginEdit);
    passwordEdit = new QLineEdit(this);
    passwordEdit->setObjectName(Id(IDC_UPLOAD_PASSWORD));
    passwordEdit->setEchoMode(QLineEdit::Password);
    pathEdit = new QLineEdit(this);
    pathEdit->setObjectName(Id(IDC_UPLOAD_PATH));
    pathEdit->setReadOnly(true);
    ShowAsReadOnly(pathEdit);
    auto* loginLabel = new QLabel(QStringLiteral("Login Name"), this);
    loginLabel->setBuddy(loginEdit);
    auto* passwordLabel = new QLabel(QStringLiteral("&Password"), this);
    passwordLabel->setBuddy(passwordEdit);
    auto* pathLabel = new QLabel(QStringLiteral("Upload Path"), this);
    pathLabel->setBuddy(pathEdit);

    uploadButton = new QPushButton(QStringLiteral("&Upload Now"), this);
    uploadButton->setObjectName(Id(IDC_DIALOG_OK));
    uploadButton->setDefault(true);
    uploadButton->setEnabled(false);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(Id(IDC_DIALOG_CANCEL));
    // UploadNow moves the focus to this button. As an auto-default button it would then be pressed
    // by Enter and end the upload.
    cancelButton->setAutoDefault(false);

    // The status on top; the three fields below it with the buttons at their right.
    auto* fields = new QGridLayout;
    fields->addWidget(loginLabel, 0, 0);
    fields->addWidget(loginEdit, 0, 1);
    fields->addWidget(passwordLabel, 1, 0);
    fields->addWidget(passwordEdit, 1, 1);
    fields->addWidget(pathLabel, 2, 0);
    fields->addWidget(pathEdit, 2, 1);
    fields->setColumnStretch(1, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(uploadButton);
    buttons->addWidget(cancelButton);
    buttons->addStretch(1);
    auto* lower = new QHBoxLayout;
    lower->addLayout(fields, 1);
    lower->addSpacing(8);
    lower->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(statusEdit, 1);
    layout->addLayout(lower);
    setMinimumWidth(420);

    connect(uploadButton, &QPushButton::clicked, this, &CAddressUploadDlg::UploadNow);
    connect(cancelButton, &QPushButton::clicked, this, &CAddressUploadDlg::reject);

    // For display only: path "www" and file "ip.html" show as "www/ip.html". The upload sends the
    // two parts separately, with cwd and stor.
    pathEdit->setText(settings.webdial_path.isEmpty()
                          ? settings.webdial_file
                          : settings.webdial_path + u'/' + settings.webdial_file);
    loginEdit->setText(settings.webdial_name);
    passwordEdit->setText(settings.webdial_pass);
    if (settings.webdial_pass_ask && !settings.webdial_name.isEmpty()) {
        uploadButton->setEnabled(true);
        SetStatus(
            QStringLiteral("Please type in your password and press Upload Now to continue..."));
        passwordEdit->setFocus();
    }
}

// Does the work of done for a dialog deleted without being closed. After done, controlSocket and
// programPointer are both null and nothing is left to do.
CAddressUploadDlg::~CAddressUploadDlg() {
    // Never inside the client's signal here; shutdown may not run a later deletion.
    if (controlSocket)
        controlSocket->ReleaseOwner();
    controlSocket.reset();
    if (programPointer && programPointer->data() == this)
        *programPointer = nullptr;
}

void CAddressUploadDlg::SetStatus(const QString& text) {
    // A server that repeats itself repeats the same text: laid out once.
    if (text == statusText && !text.isEmpty())
        return;
    statusText = text;
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    statusEdit->setPlainText(shown);
}

void CAddressUploadDlg::SetFtpStatus(const QString& text) {
    SetStatus(text);
}

// The socket is kept until the dialog ends, so a further call does nothing, even after the upload
// has failed or finished.
void CAddressUploadDlg::UploadNow() {
    if (controlSocket)
        return;
    // Taken from the field, which the user may have changed, and not written back to the settings.
    const QString password = passwordEdit->text();
    passwordEdit->setEnabled(false);
    uploadButton->setEnabled(false);
    cancelButton->setFocus();
    WaitCursor wait;
    controlSocket = std::make_unique<CFtpControlSocket>(
        this, settings.webdial_addr, loginEdit->text(), password, QString(), identity,
        settings.defaultuser, startedAtStartup, ftpPort);
    // Events come through this signal; status texts come separately, through SetFtpStatus on the
    // owner passed to the constructor.
    connect(controlSocket.get(), &CFtpControlSocket::ftpEvent, this,
            &CAddressUploadDlg::OnFtpEvent);
}

// Shared by both ways to the store: after the directory change, or straight after login when no
// path is set. The status changes only if SendCommand succeeds, so a text set during a failure
// stays on show.
void CAddressUploadDlg::SendStore() {
    step = StoreSent;
    if (controlSocket->SendCommand("stor", settings.webdial_file))
        SetStatus(QStringLiteral("Initiating the Upload..."));
}

void CAddressUploadDlg::OnFtpEvent(int code) {
    if (!controlSocket)
        return;
    const bool dataOpen =
        code == CFtpControlSocket::DataConnected || code == CFtpControlSocket::PortAccepted;
    if (step == LoggingIn && dataOpen && !settings.webdial_path.isEmpty()) {
        step = DirectorySent;
        if (controlSocket->SendCommand("cwd", settings.webdial_path))
            SetStatus(QStringLiteral("Switching Remote Directory..."));
    } else if (step == DirectorySent && code == CFtpControlSocket::FileActionDone) {
        SendStore();
    } else if (step == LoggingIn && dataOpen) {
        SendStore();
    } else if (step == StoreSent && code == CFtpControlSocket::DataReady) {
        step = PageSent;
        SetStatus(QStringLiteral("Uploading data now..."));
        if (CFtpDataSocket* data = controlSocket->DataSocket())
            data->Send(AddressPageContent(settings, identity));
        controlSocket->DeleteDataSocket();
    } else if (step == PageSent && (code == CFtpControlSocket::TransferComplete ||
                                    code == CFtpControlSocket::FileActionDone)) {
        // Some servers answer a store with 250 rather than 226. Ended here, or a server's idle
        // time-out would later report an error in its place.
        controlSocket->Quit();
        Finished(QStringLiteral(
            "Upload of your address information to a FTP/Web server was Successful!"));
    } else if (code == CFtpControlSocket::ControlClosed) {
        Finished(QStringLiteral("FTP Connection has been closed."));
    } else {
        SetStatus(QStringLiteral("Error: Unable to perform proper FTP Parsing..."));
    }
}

// At start-up the dialog closes without showing the message, for a closed connection as well as
// for a success. That can happen inside the socket's signal, which DropControlSocket allows for.
void CAddressUploadDlg::Finished(const QString& message) {
    if (startedAtStartup) {
        reject();
        return;
    }
    SetStatus(message);
    cancelButton->setText(QStringLiteral("Close"));
}

void CAddressUploadDlg::DropControlSocket() {
    if (!controlSocket)
        return;
    // Possibly inside the client's own signal: let go at once, delete later.
    controlSocket->ReleaseOwner();
    // release keeps the unique_ptr from deleting the socket on the spot; deleteLater does it from
    // the event loop, once the signal has returned.
    controlSocket.release()->deleteLater();
}

// Cancel, Escape and the window's close button all arrive here through reject. The caller's
// pointer is cleared at once, so a new request before the actual deletion creates a fresh dialog
// instead of raising this one.
void CAddressUploadDlg::done(int result) {
    DropControlSocket();
    // Cleared only while it still names this dialog, so a pointer that has moved on to another one
    // is left alone.
    if (programPointer && programPointer->data() == this)
        *programPointer = nullptr;
    programPointer = nullptr;
    QDialog::done(result);
}

#include "webdial/ftpcontrolsocket.h"

#include "platform/latin1.h"
#include "platform/localidentity.h"
#include "webdial/ftpdatasocket.h"
#include "webdial/ftpowner.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <utility>

const QString CFtpControlSocket::kLineBreakText =
    QStringLiteral("The FTP login name, password, path and file name cannot contain line "
                   "breaks. Please correct them by going to Options, Web Dialing.");

// An unset, non-numeric or out-of-range value falls back to kFtpPort: "2121" is used, while "0"
// and "70000" give 21.
quint16 CFtpControlSocket::PortFromEnvironment() {
    bool ok = false;
    const uint value = qEnvironmentVariable("KESTROVA_FTP_PORT").toUInt(&ok);
    return ok && value > 0 && value <= 65535 ? quint16(value) : kFtpPort;
}

CFtpControlSocket::CFtpControlSocket(FtpOwner* owner, const QString& host, const QString& userName,
                                     const QString& password, const QString& account,
                                     LocalIdentity& identity, const QString& defaultUser,
                                     bool startingUp, quint16 port)
    : owner(owner), socket(new QTcpSocket(this)), userName(userName), password(password),
      account(account), identity(identity), defaultUser(defaultUser) {
    socket->setReadBufferSize(kReadChunk);
    // At start-up the identity has just been determined.
    if (!startingUp)
        identity.RefreshIdentity();

    connect(socket, &QTcpSocket::connected, this, &CFtpControlSocket::OnConnected);
    connect(socket, &QTcpSocket::errorOccurred, this, &CFtpControlSocket::OnSocketError);
    connect(socket, &QTcpSocket::readyRead, this, &CFtpControlSocket::OnReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &CFtpControlSocket::OnDisconnected);

    Status(QStringLiteral("Attempting to connect with server..."));
    // PORT and the passive reply speak IPv4 only.
    socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
}

// The owner is cleared and the signals are disconnected before abort, because abort can emit
// disconnected and would otherwise call handlers of an object being destroyed.
CFtpControlSocket::~CFtpControlSocket() {
    owner = nullptr;
    dataSocket.reset();
    socket->disconnect(this);
    socket->abort();
}

bool CFtpControlSocket::MayFollow(State from, State next) {
    // The steps of the login and the data connection, in which replies arrive.
    const auto inDialogue = [from] {
        switch (from) {
        case State::Greeting:
        case State::UserSent:
        case State::PasswordSent:
        case State::AccountSent:
        case State::DataRequested:
        case State::DataOpen:
        case State::Transfer:
        case State::Stored:
            return true;
        default:
            return false;
        }
    };
    switch (next) {
    case State::Connecting:
        return false;
    case State::Unreachable:
    case State::Greeting:
        return from == State::Connecting;
    case State::UserSent:
    case State::PasswordSent:
    case State::AccountSent:
    case State::DataRequested:
    case State::DataOpen:
        // The reply table answers a login reply at any time, but an open transfer is ended
        // by nothing but 226 or 250.
        return inDialogue() && from != State::Transfer;
    case State::Transfer:
        return inDialogue();
    case State::Stored:
        // A 250 outside the transfer answers a directory change.
        return from == State::Transfer;
    case State::ClosedByServer:
        return inDialogue();
    case State::Quitting:
        return from != State::Quitting && from != State::Ended && from != State::Failed;
    case State::Ended:
        return from == State::Quitting;
    case State::Failed:
        return true;
    }
    return false;
}

void CFtpControlSocket::Enter(State next) {
    if (state != next && MayFollow(state, next))
        state = next;
}

std::optional<QByteArray> CFtpControlSocket::CommandLine(const QByteArray& verb,
                                                         const QString& argument) {
    // The check runs on the converted bytes, since those are what goes on the wire. An argument of
    // "a", a line feed and "quit" is refused instead of becoming two commands.
    const QByteArray bytes = TextToBytes(argument);
    if (bytes.contains('\r') || bytes.contains('\n') || bytes.contains('\0'))
        return std::nullopt;
    return verb + ' ' + bytes + "\r\n";
}

bool CFtpControlSocket::SendCommand(const QByteArray& verb, const QString& argument) {
    if (state == State::Failed)
        return false;
    const std::optional<QByteArray> line = CommandLine(verb, argument);
    if (!line) {
        ReportError(0, kLineBreakText, QByteArray());
        return false;
    }
    Write(*line);
    return true;
}

void CFtpControlSocket::Write(const QByteArray& line) {
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    socket->write(line);
    preliminaryReplies = 0;
}

void CFtpControlSocket::DeleteDataSocket() {
    if (!dataSocket)
        return;
    // The socket must move to its new parent before the reset, which would otherwise delete it
    // along with bytes still waiting to be written.
    dataSocket->CloseGracefully(this);
    dataSocket.reset();
}

// Events already queued by Post are dropped too, as they test owner when they are delivered.
// errorFlag stays as it was, so ErrorReported still tells whether the session failed.
void CFtpControlSocket::ReleaseOwner() {
    owner = nullptr;
    dataSocket.reset();
    socket->disconnect(this);
    socket->abort();
}

qint64 CFtpControlSocket::BufferedBytes() const {
    return parser.Reply().text.size() + socket->bytesAvailable();
}

void CFtpControlSocket::Quit() {
    if (state == State::Failed || QuitSent())
        return;
    Enter(State::Quitting);
    Write("quit\r\n");
    socket->flush(); // out even when the owner lets go at once (an upload at start-up)
}

void CFtpControlSocket::Status(const QString& text) {
    if (reading)
        pendingStatus = text;
    else if (owner)
        owner->SetFtpStatus(text);
}

void CFtpControlSocket::Post(Event event) {
    // Like a posted message: the owner reacts once the current socket event is over, and not
    // at all once it has let go or an error was reported.
    // The events of one read go in one queued call, not one each.
    pendingEvents.append(event);
    if (pendingEvents.size() == 1)
        QMetaObject::invokeMethod(this, &CFtpControlSocket::DeliverEvents, Qt::QueuedConnection);
}

void CFtpControlSocket::DeliverEvents() {
    const QList<int> events = std::exchange(pendingEvents, {});
    for (int event : events) {
        if (!owner || state == State::Failed)
            return;
        emit ftpEvent(event);
    }
}

// Code 0 stands for an error found on this side, without a server reply, and leaves out the
// number; 550 gives "Error #550: " before the text.
QString CFtpControlSocket::ErrorReportText(int code, const QString& text, const QByteArray& reply) {
    const QString head = code == 0 ? QStringLiteral("Error: ") + text
                                   : QStringLiteral("Error #%1: ").arg(code) + text;
    return head + QStringLiteral("\r\n\r\nDetailed Information on Error:\r\n") + BytesToText(reply);
}

void CFtpControlSocket::ReportError(int code, const QString& text, const QByteArray& reply) {
    pendingStatus.reset();
    if (owner)
        owner->SetFtpStatus(ErrorReportText(code, text, reply));
    Enter(State::Failed);
    owner = nullptr;
    socket->disconnect(this);
    socket->flush(); // what was sent before the error still goes out
    socket->abort();
}

void CFtpControlSocket::OnConnected() {
    Enter(State::Greeting);
    Status(QStringLiteral("Connected to Server..."));
}

void CFtpControlSocket::OnSocketError(QAbstractSocket::SocketError error) {
    if (QuitSent())
        return;
    if (BeforeConnection()) {
        Enter(State::Unreachable);
        Status(QStringLiteral("Unable to connect with server."));
        return;
    }
    // An orderly end (or a reset, which Qt reports the same way) comes as the close below;
    // any other failure of a working connection is an abnormal close.
    if (error != QAbstractSocket::RemoteHostClosedError)
        ServerClosed(true);
}

void CFtpControlSocket::OnDisconnected() {
    if (BeforeConnection())
        return;
    if (socket->bytesAvailable() > 0)
        OnReadyRead();
    // After QUIT the close is the end of the session. While the data may flow, only the
    // server's 226 (or 250) says the file is stored: a close or reset before it is a failure.
    if (QuitSent())
        Enter(State::Ended);
    else if (state != State::Failed)
        ServerClosed(state == State::Transfer);
}

void CFtpControlSocket::ServerClosed(bool withError) {
    if (state == State::ClosedByServer)
        return;
    Enter(State::ClosedByServer);
    if (!owner)
        return;
    if (withError) {
        Status(QStringLiteral("Transfer failed because the FTP session was closed unexpectedly!"));
        // Nothing read before the close (a 150's DataReady) may replace that.
        pendingEvents.clear();
        owner = nullptr;
    } else {
        Post(ControlClosed);
    }
}

void CFtpControlSocket::OnReadyRead() {
    // At most one chunk per event, so that a server that floods the connection leaves the
    // event loop its turn; the socket's read buffer holds no more than that.
    const QByteArray bytes = socket->read(kReadChunk);
    reading = true;
    for (char byte : bytes) {
        if (!parser.Feed(byte))
            continue;
        HandleReply(parser.Reply());
        if (state == State::Failed)
            break;
    }
    reading = false;
    if (std::optional<QString> text = std::exchange(pendingStatus, std::nullopt))
        Status(*text);
}

void CFtpControlSocket::HandleReply(const FtpReply& reply) {
    if (QuitSent()) {
        // The answer to QUIT, or a time-out's 421 sent before it arrived: the session is over.
        socket->disconnectFromHost();
        return;
    }
    if (reply.tooLong) {
        ReportError(reply.code, QStringLiteral("Unknown or unexpected FTP error!"), reply.text);
        return;
    }
    if (reply.code >= 100 && reply.code < 200 && ++preliminaryReplies > kMaxPreliminaryReplies) {
        ReportError(reply.code, QStringLiteral("Unknown or unexpected FTP error!"), reply.text);
        return;
    }
    switch (reply.code) {
    case 120:
        ReportError(reply.code, QStringLiteral("Server not ready yet!"), reply.text);
        break;
    case 125:
        Enter(State::Transfer);
        Post(DataReady);
        break;
    case 150:
        if (dataSocket && dataSocket->connected) {
            Enter(State::Transfer);
            Post(DataReady);
        }
        break;
    case 200:
        if (dataMode == DataMode::Active) {
            Enter(State::DataOpen);
            Post(PortAccepted);
        }
        break;
    case 202:
    case 502:
    case 504:
        ReportError(reply.code,
                    QStringLiteral("Server was not able to process a standard FTP command!"),
                    reply.text);
        break;
    case 220:
        Status(QStringLiteral("Verifying Username..."));
        SendCommand("user",
                    userName.isEmpty() && password.isEmpty() ? QStringLiteral("ftp") : userName);
        Enter(State::UserSent);
        break;
    case 226:
        Enter(State::Stored);
        Post(TransferComplete);
        break;
    case 227:
        OpenPassive(reply);
        break;
    case 230:
        Status(QStringLiteral("Logged in... Requesting a data connection"));
        Write("pasv\r\n");
        dataMode = DataMode::PassiveRequested;
        Enter(State::DataRequested);
        break;
    case 250:
        Enter(State::Stored);
        Status(QStringLiteral("File Action successful..."));
        Post(FileActionDone);
        break;
    case 331:
        Status(QStringLiteral("Verifying Password..."));
        if (userName.isEmpty() && password.isEmpty()) {
            const QString name = identity.loginName.isEmpty() ? defaultUser : identity.loginName;
            SendCommand("pass", name + u'@' + identity.dottedAddress);
        } else {
            SendCommand("pass", password);
        }
        Enter(State::PasswordSent);
        break;
    case 332:
        Status(QStringLiteral("Verifying Account Name..."));
        if (account.isEmpty())
            ReportError(reply.code, QStringLiteral("Unable to log in without an account name!"),
                        reply.text);
        else
            SendCommand("acct", account);
        Enter(State::AccountSent);
        break;
    case 425:
        if (dataMode == DataMode::PassiveRequested)
            OpenActive(reply);
        else
            ReportError(reply.code,
                        QStringLiteral("Unable to create an Active Data Connection to Server..."),
                        reply.text);
        break;
    case 530:
        ReportError(reply.code,
                    QStringLiteral("Cannot log in because of invalid username or password"),
                    reply.text);
        break;
    case 550:
        ReportError(reply.code, QStringLiteral("The given file or directory is unavailable."),
                    reply.text);
        break;
    default:
        ReportError(reply.code, QStringLiteral("Unknown or unexpected FTP error!"), reply.text);
        break;
    }
}

void CFtpControlSocket::OpenPassive(const FtpReply& reply) {
    Status(QStringLiteral("Creating Data Connection to Server..."));
    const std::optional<FtpPassiveAddress> address = ParsePassiveReply(reply.text);
    if (!address) {
        ReportError(reply.code, QStringLiteral("Unknown or unexpected FTP error!"), reply.text);
        return;
    }
    // A repeated 227 must not replace a data connection that is already open or being opened.
    if (dataSocket)
        return;
    dataSocket = std::make_unique<CFtpDataSocket>(*this);
    // The data connection goes to the server this dialogue runs with, whatever host the reply
    // names: a reply naming another host would have the client connect wherever the server
    // likes.
    dataSocket->ConnectTo(socket->peerAddress(), address->port);
}

void CFtpControlSocket::OpenActive(const FtpReply& reply) {
    if (dataSocket)
        return;
    dataMode = DataMode::Active;
    Status(QStringLiteral("Initiating Active Data Connection with Server..."));
    dataSocket = std::make_unique<CFtpDataSocket>(*this);
    const quint16 port = dataSocket->Listen();
    if (port == 0) {
        ReportError(reply.code,
                    QStringLiteral("Unable to create an Active Data Connection to Server..."),
                    reply.text);
        return;
    }
    // The address the talk peers know this machine by; the control connection's own only
    // while that is unknown.
    QByteArray address = identity.address;
    if (address.size() != 4) {
        const quint32 local = socket->localAddress().toIPv4Address();
        address = QByteArray(4, '\0');
        for (int i = 0; i < 4; ++i)
            address[i] = char(local >> (24 - 8 * i));
    }
    Write(QStringLiteral("PORT %1,%2,%3,%4,%5,%6\r\n")
              .arg(uchar(address[0]))
              .arg(uchar(address[1]))
              .arg(uchar(address[2]))
              .arg(uchar(address[3]))
              .arg(port >> 8)
              .arg(port & 0xFF)
              .toLatin1());
}

void CFtpControlSocket::PassiveConnectDone(bool success) {
    if (state == State::Failed)
        return;
    dataMode = DataMode::None;
    if (success) {
        Enter(State::DataOpen);
        Post(DataConnected);
    }
}

void CFtpControlSocket::ActiveConnectionAccepted() {
    if (state == State::Failed)
        return;
    dataMode = DataMode::None;
    Enter(State::Transfer);
    Post(DataReady);
}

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

CFtpControlSocket::~CFtpControlSocket() {
    owner = nullptr;
    dataSocket.reset();
    socket->disconnect(this);
    socket->abort();
}

std::optional<QByteArray> CFtpControlSocket::CommandLine(const QByteArray& verb,
                                                         const QString& argument) {
    const QByteArray bytes = TextToBytes(argument);
    if (bytes.contains('\r') || bytes.contains('\n') || bytes.contains('\0'))
        return std::nullopt;
    return verb + ' ' + bytes + "\r\n";
}

bool CFtpControlSocket::SendCommand(const QByteArray& verb, const QString& argument) {
    if (errorFlag)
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
    dataSocket->CloseGracefully(this);
    dataSocket.reset();
}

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
    if (errorFlag || quitSent)
        return;
    quitSent = true;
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
        if (!owner || errorFlag)
            return;
        emit ftpEvent(event);
    }
}

QString CFtpControlSocket::ErrorReportText(int code, const QString& text, const QByteArray& reply) {
    const QString head = code == 0 ? QStringLiteral("Error: ") + text
                                   : QStringLiteral("Error #%1: ").arg(code) + text;
    return head + QStringLiteral("\r\n\r\nDetailed Information on Error:\r\n") + BytesToText(reply);
}

void CFtpControlSocket::ReportError(int code, const QString& text, const QByteArray& reply) {
    pendingStatus.reset();
    if (owner)
        owner->SetFtpStatus(ErrorReportText(code, text, reply));
    errorFlag = true;
    owner = nullptr;
    socket->disconnect(this);
    socket->flush(); // what was sent before the error still goes out
    socket->abort();
}

void CFtpControlSocket::OnConnected() {
    controlConnected = true;
    Status(QStringLiteral("Connected to Server..."));
}

void CFtpControlSocket::OnSocketError(QAbstractSocket::SocketError error) {
    if (quitSent)
        return;
    if (!controlConnected) {
        Status(QStringLiteral("Unable to connect with server."));
        return;
    }
    // An orderly end (or a reset, which Qt reports the same way) comes as the close below;
    // any other failure of a working connection is an abnormal close.
    if (error != QAbstractSocket::RemoteHostClosedError)
        ServerClosed(true);
}

void CFtpControlSocket::OnDisconnected() {
    if (!controlConnected)
        return;
    if (socket->bytesAvailable() > 0)
        OnReadyRead();
    // After QUIT the close is the end of the session. While the data may flow, only the
    // server's 226 (or 250) says the file is stored: a close or reset before it is a failure.
    if (!errorFlag && !quitSent)
        ServerClosed(transferOpen);
}

void CFtpControlSocket::ServerClosed(bool withError) {
    if (closeHandled)
        return;
    closeHandled = true;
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
        if (errorFlag)
            break;
    }
    reading = false;
    if (std::optional<QString> text = std::exchange(pendingStatus, std::nullopt))
        Status(*text);
}

void CFtpControlSocket::HandleReply(const FtpReply& reply) {
    if (quitSent) {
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
        transferOpen = true;
        Post(DataReady);
        break;
    case 150:
        if (dataSocket && dataSocket->connected) {
            transferOpen = true;
            Post(DataReady);
        }
        break;
    case 200:
        if (dataMode == ActiveMode)
            Post(PortAccepted);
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
        break;
    case 226:
        transferOpen = false;
        Post(TransferComplete);
        break;
    case 227:
        OpenPassive(reply);
        break;
    case 230:
        Status(QStringLiteral("Logged in... Requesting a data connection"));
        Write("pasv\r\n");
        dataMode = PassiveRequested;
        break;
    case 250:
        transferOpen = false;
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
        break;
    case 332:
        Status(QStringLiteral("Verifying Account Name..."));
        if (account.isEmpty())
            ReportError(reply.code, QStringLiteral("Unable to log in without an account name!"),
                        reply.text);
        else
            SendCommand("acct", account);
        break;
    case 425:
        if (dataMode == PassiveRequested)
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
    dataMode = ActiveMode;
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
    if (errorFlag)
        return;
    dataMode = NoDataMode;
    if (success)
        Post(DataConnected);
}

void CFtpControlSocket::ActiveConnectionAccepted() {
    if (errorFlag)
        return;
    dataMode = NoDataMode;
    transferOpen = true;
    Post(DataReady);
}

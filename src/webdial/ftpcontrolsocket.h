#pragma once

#include "webdial/ftpreplyparser.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpSocket>

#include <memory>
#include <optional>

class CFtpDataSocket;
class FtpOwner;
class LocalIdentity;

// The command dialogue of one upload on the control connection: connects, logs in
// (anonymously when neither a user name nor a password is given), obtains a data connection
// (passive first, active when the server refuses with 425) and reports each step in the
// owner's status control. The owner drives the rest (directory change, store, the bytes)
// through SendCommand and the data socket, reacting to ftpEvent, which always arrives after
// the socket event that caused it. The owner ends the session with Quit once the transfer is
// complete; there are no time-outs.
class CFtpControlSocket : public QObject {
    Q_OBJECT
public:
    // The codes of ftpEvent.
    enum Event {
        DataConnected = 1,    // the passive data connection is established
        PortAccepted = 2,     // reply 200 while the data mode is active
        FileActionDone = 3,   // reply 250
        DataReady = 4,        // reply 125, 150 on an established passive connection, or accept
        TransferComplete = 5, // reply 226
        ControlClosed = 6,    // the server closed the control connection without an error
    };
    // The steps of one session, in the order the dialogue meets them. Replies are handled by
    // their code whatever the step (the reply table); the step says what a close of the
    // control connection means and what may still happen. MayFollow holds the transitions.
    enum class State {
        Connecting,     // start: connecting to port 21
        Unreachable,    // the connection could not be made: "Unable to connect with server."
        Greeting,       // connected: the server's 220 comes next
        UserSent,       // 220 -> "user"
        PasswordSent,   // 331 -> "pass"
        AccountSent,    // 332 -> "acct"
        DataRequested,  // 230 -> "pasv", and "PORT" after a 425 (the data mode says which)
        DataOpen,       // DataConnected or PortAccepted: the owner sends cwd and stor
        Transfer,       // 125, 150, an accepted active connection: the page flows; only
                        // 226 or 250 ends it, and a close now is a failed transfer
        Stored,         // 226 or 250 ended the transfer: the owner sends quit
        Quitting,       // "quit" sent: whatever the server says or does now ends the session
        Ended,          // the connection closed after quit
        ClosedByServer, // the server closed the connection before quit (ControlClosed or,
                        // during the transfer, the failure status)
        Failed,         // an error was reported: the connection is closed, the owner let go
    };
    Q_ENUM(State)
    // The data connection, apart from the steps: a 230 (even a repeated one) asks for passive
    // again, and the data connection may come before or after the server's 125.
    enum class DataMode {
        None = 0,             // no request open: none made, or the data connection is there
        Active = 1,           // a PORT command was sent
        PassiveRequested = 2, // "pasv" was sent
    };
    Q_ENUM(DataMode)
    static constexpr quint16 kFtpPort = 21;
    // A server may say "wait" (1xx) before its answer, but not without end: more preliminary
    // replies than this to one command end the session with an error report.
    static constexpr int kMaxPreliminaryReplies = 100;
    // The most that is read from the server in one go; the rest waits in the kernel (and so
    // at the server) until the replies read so far are handled.
    static constexpr qint64 kReadChunk = 64 * 1024;
    // 21, or KESTROVA_FTP_PORT when it holds a port number (tests, unprivileged servers).
    static quint16 PortFromEnvironment();

    // Starts connecting to host. identity gives the anonymous password and the PORT address;
    // unless startingUp, its address is determined again first. defaultUser stands in for an
    // empty login name in the anonymous password. identity must outlive the client.
    CFtpControlSocket(FtpOwner* owner, const QString& host, const QString& userName,
                      const QString& password, const QString& account, LocalIdentity& identity,
                      const QString& defaultUser, bool startingUp, quint16 port = kFtpPort);
    ~CFtpControlSocket() override;

    // Sends verb, a blank and argument as one command line. An argument holding a line break
    // (or a NUL) would smuggle in commands of its own: it is refused with an error report.
    bool SendCommand(const QByteArray& verb, const QString& argument);
    // The command line for verb and argument; nullopt when the argument holds CR, LF or NUL.
    static std::optional<QByteArray> CommandLine(const QByteArray& verb, const QString& argument);

    CFtpDataSocket* DataSocket() const { return dataSocket.get(); }
    // Ends the file: the data connection closes once the page has gone out.
    void DeleteDataSocket();

    // The owner lets go: no status or event reaches it any more, and both connections close.
    void ReleaseOwner();

    // Ends the session after a complete transfer: sends QUIT. From then on nothing the server
    // says or does reaches the owner (its 221, a late 421 of an idle time-out, the close), and
    // the client closes its end at the server's answer.
    void Quit();
    // The control connection is closed, by either end.
    bool Closed() const { return socket->state() == QAbstractSocket::UnconnectedState; }

    bool ErrorReported() const { return state == State::Failed; }
    // Bytes the server has sent of the reply being read.
    qint64 PendingReplyLength() const { return parser.PendingLength(); }
    // Bytes held of that reply, unread ones in the socket included: bounded, however long the
    // reply.
    qint64 BufferedBytes() const;
    DataMode Mode() const { return dataMode; }

    // Called by the data socket.
    void PassiveConnectDone(bool success);
    void ActiveConnectionAccepted();

    // The error report text of a code and an error text, with the reply text received.
    static QString ErrorReportText(int code, const QString& text, const QByteArray& reply);

    static const QString kLineBreakText;

signals:
    void ftpEvent(int code);

private:
    void OnConnected();
    void OnSocketError(QAbstractSocket::SocketError error);
    void OnReadyRead();
    void OnDisconnected();
    void HandleReply(const FtpReply& reply);
    void OpenPassive(const FtpReply& reply);
    void OpenActive(const FtpReply& reply);
    void Status(const QString& text);
    void ReportError(int code, const QString& text, const QByteArray& reply);
    void ServerClosed(bool withError);
    void Post(Event event);
    void DeliverEvents();
    void Write(const QByteArray& line);
    // Moves the session to next where MayFollow allows it; otherwise it stays where it is.
    void Enter(State next);
    static bool MayFollow(State from, State next);
    bool QuitSent() const { return state == State::Quitting || state == State::Ended; }
    bool BeforeConnection() const {
        return state == State::Connecting || state == State::Unreachable;
    }

    FtpOwner* owner;
    QTcpSocket* socket;
    CFtpReplyParser parser;
    State state = State::Connecting;
    QString userName;
    QString password;
    QString account;
    LocalIdentity& identity;
    QString defaultUser;
    std::unique_ptr<CFtpDataSocket> dataSocket;
    DataMode dataMode = DataMode::None;
    // Inside one read: the status shown is the latest one, once the read is handled.
    bool reading = false;
    std::optional<QString> pendingStatus;
    // Events of one read, delivered by one queued call.
    QList<int> pendingEvents;
    int preliminaryReplies = 0; // since the last command line
};

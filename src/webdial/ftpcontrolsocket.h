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
    enum DataMode { NoDataMode = 0, ActiveMode = 1, PassiveRequested = 2 };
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

    bool ErrorReported() const { return errorFlag; }
    // Bytes the server has sent of the reply being read.
    qint64 PendingReplyLength() const { return parser.PendingLength(); }
    // Bytes held of that reply, unread ones in the socket included: bounded, however long the
    // reply.
    qint64 BufferedBytes() const;
    int Mode() const { return dataMode; }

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

    FtpOwner* owner;
    QTcpSocket* socket;
    CFtpReplyParser parser;
    bool errorFlag = false;
    QString userName;
    QString password;
    QString account;
    LocalIdentity& identity;
    QString defaultUser;
    std::unique_ptr<CFtpDataSocket> dataSocket;
    int dataMode = NoDataMode;
    bool controlConnected = false;
    bool closeHandled = false;
    bool quitSent = false;
    // Inside one read: the status shown is the latest one, once the read is handled.
    bool reading = false;
    std::optional<QString> pendingStatus;
    // Events of one read, delivered by one queued call.
    QList<int> pendingEvents;
    int preliminaryReplies = 0; // since the last command line
    // The server said the data may flow (DataReady) and has not yet said the transfer is
    // done (226 or 250): a close of the control connection now is a failed transfer.
    bool transferOpen = false;
};

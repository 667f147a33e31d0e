// Plays an FTP server on loopback that answers the control connection with arbitrary bytes,
// in pieces, and compares the client's command dialogue with a model of its reply table: the
// commands the server receives, the status lines the owner sees (the latest of each read) and
// the events it is posted.
// Once a passive reply has the client connect its data socket (whose outcome arrives when it
// likes) the model stops, and only the client's own consistency is checked from there on.
//
// Input: flags (bit 0: anonymous login; bit 1: the server closes at the end; bit 2: the owner
// then sends a store command whose argument is the next (length byte, bytes); bits 3-7: the
// piece seed), then the server's bytes.
#include "fuzzsupport.h"
#include "platform/localidentity.h"
#include "webdial/ftpcontrolsocket.h"
#include "webdial/ftpowner.h"
#include "webdial/ftpreplyparser.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Keeps the status lines in the order the client reports them. The test compares this list with
// the model's, so the order and any repeats count.
class Owner final : public FtpOwner {
public:
    void SetFtpStatus(const QString& text) override { statuses.push_back(text); }
    std::vector<QString> statuses;
};

struct Server {
    QTcpServer listener;
    Server() { ListenOrAbort(listener); }
};

// The listener is built on the first call, which has to come after StartApplication() because it
// needs the application object. It then serves every input, so whatever one input leaves pending
// in it is met by the next.
Server& TheServer() {
    static Server server;
    return server;
}

// Writes a piece and lets the client take all of it before the next one.
void Deliver(QTcpSocket& server, QByteArrayView piece) {
    server.write(piece.data(), piece.size());
    // Waits until neither Qt nor the kernel holds unsent bytes, sleeping at most 2000 times 200
    // microseconds, or 0.4 seconds. Without this two pieces could reach the client as one read,
    // and the piece boundaries that the model's error bookkeeping relies on would be lost.
    for (int i = 0; i < 2000 && Unsent(server) > 0; ++i) {
        QThread::usleep(200);
        Settle();
    }
    Settle();
}

struct Model {
    bool anonymous = false;
    bool error = false;
    bool stopped = false; // a data connection attempt is under way
    CFtpControlSocket::DataMode dataMode = CFtpControlSocket::DataMode::None;
    bool dataSocket = false;
    std::vector<QString> statuses;
    std::vector<QByteArray> commands; // "PORT" stands for any PORT line to the local address
    std::vector<int> posted;
    std::vector<int> surely;   // posted in a piece that ended without an error
    int preliminary = 0;       // 1xx replies since the last command line
    bool transferOpen = false; // DataReady posted, no 226 or 250 since

    void Error(int code, const QString& text, const QByteArray& reply) {
        statuses.push_back(CFtpControlSocket::ErrorReportText(code, text, reply));
        error = true;
    }
    void Status(const char* text) { statuses.push_back(QString::fromLatin1(text)); }
    void Command(const QByteArray& verb, const QByteArray& argument) {
        if (argument.contains('\r') || argument.contains('\n') || argument.contains('\0'))
            Error(0, CFtpControlSocket::kLineBreakText, QByteArray());
        else
            Sent(verb + ' ' + argument + "\r\n");
    }
    void Sent(const QByteArray& line) {
        commands.push_back(line);
        preliminary = 0;
    }

    void Reply(const FtpReply& reply) {
        if (error || stopped)
            return;
        using C = CFtpControlSocket;
        if (reply.tooLong)
            return Error(reply.code, QStringLiteral("Unknown or unexpected FTP error!"),
                         reply.text);
        if (reply.code >= 100 && reply.code < 200 && ++preliminary > C::kMaxPreliminaryReplies)
            return Error(reply.code, QStringLiteral("Unknown or unexpected FTP error!"),
                         reply.text);
        switch (reply.code) {
        case 120:
            return Error(reply.code, QStringLiteral("Server not ready yet!"), reply.text);
        case 125:
            transferOpen = true;
            posted.push_back(C::DataReady);
            return;
        case 150:
            return; // no established passive connection while the model runs
        case 200:
            if (dataMode == C::DataMode::Active)
                posted.push_back(C::PortAccepted);
            return;
        case 202:
        case 502:
        case 504:
            return Error(reply.code,
                         QStringLiteral("Server was not able to process a standard FTP command!"),
                         reply.text);
        case 220:
            Status("Verifying Username...");
            return Command("user", anonymous ? QByteArray("ftp") : QByteArray("me"));
        case 226:
            transferOpen = false;
            posted.push_back(C::TransferComplete);
            return;
        case 227:
            Status("Creating Data Connection to Server...");
            if (!ParsePassiveReply(reply.text))
                return Error(reply.code, QStringLiteral("Unknown or unexpected FTP error!"),
                             reply.text);
            if (!dataSocket)
                stopped = true;
            return;
        case 230:
            Status("Logged in... Requesting a data connection");
            Sent("pasv\r\n");
            dataMode = C::DataMode::PassiveRequested;
            return;
        case 250:
            transferOpen = false;
            Status("File Action successful...");
            posted.push_back(C::FileActionDone);
            return;
        case 331:
            Status("Verifying Password...");
            return Command("pass",
                           anonymous ? QByteArray("alice@127.0.0.1") : QByteArray("secret"));
        case 332:
            Status("Verifying Account Name...");
            return Error(reply.code, QStringLiteral("Unable to log in without an account name!"),
                         reply.text);
        case 425:
            if (dataMode != C::DataMode::PassiveRequested)
                return Error(
                    reply.code,
                    QStringLiteral("Unable to create an Active Data Connection to Server..."),
                    reply.text);
            if (dataSocket)
                return;
            dataMode = C::DataMode::Active;
            Status("Initiating Active Data Connection with Server...");
            dataSocket = true;
            Sent("PORT");
            return;
        case 530:
            return Error(reply.code,
                         QStringLiteral("Cannot log in because of invalid username or password"),
                         reply.text);
        case 550:
            return Error(reply.code, QStringLiteral("The given file or directory is unavailable."),
                         reply.text);
        default:
            return Error(reply.code, QStringLiteral("Unknown or unexpected FTP error!"),
                         reply.text);
        }
    }
};

bool IsPortLine(const QByteArray& line) {
    if (!line.startsWith("PORT 127,0,0,1,") || !line.endsWith("\r\n"))
        return false;
    // The prefix is 15 bytes and the line end 2, hence 17. "PORT 127,0,0,1,4,210\r\n" leaves
    // "4,210", which is port 4 * 256 + 210 = 1234.
    const QList<QByteArray> parts = line.mid(15, line.size() - 17).split(',');
    if (parts.size() != 2)
        return false;
    bool ok1 = false, ok2 = false;
    const int high = parts[0].toInt(&ok1), low = parts[1].toInt(&ok2);
    // Both numbers must fit a byte, and they may not both be zero, since that would announce port
    // 0.
    return ok1 && ok2 && high >= 0 && high < 256 && low >= 0 && low < 256 && (high | low) != 0;
}

template <typename T> bool IsSubsequence(const std::vector<T>& part, const std::vector<T>& whole) {
    size_t at = 0;
    for (const T& value : whole)
        if (at < part.size() && part[at] == value)
            ++at;
    return at == part.size();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartApplication(argc, argv);
    TheServer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    Server& server = TheServer();
    const bool anonymous = data[0] & 1;
    const bool closes = data[0] & 2;
    const bool stores = data[0] & 4;
    uint32_t seed = data[0] >> 3;
    size_t at = 1;
    QByteArray storeName;
    if (stores) {
        if (at >= size)
            return 0;
        const size_t length = qMin<size_t>(data[at++], size - at);
        storeName = QByteArray(reinterpret_cast<const char*>(data + at), qsizetype(length));
        at += length;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(data + at), qsizetype(size - at));

    LocalIdentity identity;
    identity.loginName = "alice";
    identity.dottedAddress = "127.0.0.1";
    identity.address = QByteArray("\x7f\x00\x00\x01", 4);
    Owner owner;
    std::vector<int> events;
    auto client = std::make_unique<CFtpControlSocket>(
        &owner, QStringLiteral("127.0.0.1"), anonymous ? QString() : QStringLiteral("me"),
        anonymous ? QString() : QStringLiteral("secret"), QString(), identity,
        QStringLiteral("Ally"), true, server.listener.serverPort());
    QObject::connect(client.get(), &CFtpControlSocket::ftpEvent,
                     [&events](int code) { events.push_back(code); });
    Check(server.listener.waitForNewConnection(5000));
    std::unique_ptr<QTcpSocket> peer(server.listener.nextPendingConnection());
    Check(peer != nullptr);
    peer->setParent(nullptr);
    peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    for (int i = 0; i < 100 && owner.statuses.size() < 2; ++i)
        Settle();

    Model model;
    model.anonymous = anonymous;
    model.Status("Attempting to connect with server...");
    model.Status("Connected to Server...");
    CFtpReplyParser parser;
    qsizetype done = 0;
    while (done < bytes.size()) {
        seed = seed * 1103515245u + 12345u;
        const qsizetype piece = seed % 4 == 0
                                    ? bytes.size() - done
                                    : qMin<qsizetype>(1 + (seed >> 16) % 120, bytes.size() - done);
        const QByteArrayView slice = QByteArrayView(bytes).sliced(done, piece);
        done += piece;
        const size_t postedBefore = model.posted.size();
        for (const FtpReply& reply : parser.FeedAll(slice))
            model.Reply(reply);
        if (!model.error)
            model.surely.insert(model.surely.end(), model.posted.begin() + qsizetype(postedBefore),
                                model.posted.end());
        Deliver(*peer, slice);
        if (client->ErrorReported())
            break;
    }
    if (stores && !client->ErrorReported()) {
        const bool sent = client->SendCommand("stor", QString::fromLatin1(storeName));
        if (!model.error && !model.stopped) {
            model.Command("stor", storeName);
            Check(sent == !model.error);
        }
        Settle();
    }
    // What the server was sent, line by line. The client's lines leave from the event loop.
    QByteArray received;
    const qsizetype expectedLines = qsizetype(model.commands.size());
    for (int i = 0; i < 400 && (received.count('\n') < expectedLines || i < 2); ++i) {
        Settle();
        if (!peer->waitForReadyRead(i < 2 ? 0 : 5) && i >= 2 && model.stopped)
            break;
        received += peer->readAll();
    }
    if (closes && !client->ErrorReported()) {
        peer->disconnectFromHost();
        for (int i = 0; i < 50 && peer->state() != QAbstractSocket::UnconnectedState; ++i) {
            peer->waitForDisconnected(10);
            Settle();
        }
        Settle();
        Settle();
        if (!model.error && !model.stopped) {
            // While the data may flow, a close is a failed transfer; else the end.
            if (model.transferOpen) {
                model.Status("Transfer failed because the FTP session was closed unexpectedly!");
            } else {
                model.posted.push_back(CFtpControlSocket::ControlClosed);
                model.surely.push_back(CFtpControlSocket::ControlClosed);
            }
        }
    }
    received += peer->readAll();
    QList<QByteArray> lines;
    for (qsizetype from = 0; from < received.size();) {
        const qsizetype end = received.indexOf('\n', from);
        const qsizetype stop = end < 0 ? received.size() : end + 1;
        lines.append(received.mid(from, stop - from));
        from = stop;
    }
    if (!model.stopped) {
        Check(client->ErrorReported() == model.error);
        // Of the statuses of one read the owner sees the latest only.
        Check(IsSubsequence(owner.statuses, model.statuses));
        Check(!owner.statuses.empty() && owner.statuses.back() == model.statuses.back());
        if (size_t(lines.size()) != model.commands.size()) {
            for (const QByteArray& line : lines)
                std::fprintf(stderr, "sent: %s\n", line.toHex(' ').constData());
            for (const QByteArray& line : model.commands)
                std::fprintf(stderr, "expected: %s\n", line.toHex(' ').constData());
        }
        Check(size_t(lines.size()) == model.commands.size());
        for (size_t i = 0; i < model.commands.size(); ++i) {
            if (model.commands[i] == "PORT")
                Check(IsPortLine(lines[qsizetype(i)]));
            else
                Check(lines[qsizetype(i)] == model.commands[i]);
        }
        Check(client->Mode() == model.dataMode);
        Check(IsSubsequence(events, model.posted));
        Check(IsSubsequence(model.surely, events));
    } else {
        // Up to the data connection attempt the dialogue went as the model says; the statuses
        // of a read after it may hide the model's last ones.
        Check(
            owner.statuses.size() >= 2 &&
            std::equal(model.statuses.begin(), model.statuses.begin() + 2, owner.statuses.begin()));
        Check(size_t(lines.size()) >= model.commands.size());
    }
    // Nothing reaches the owner after an error report.
    if (client->ErrorReported()) {
        const QString& last = owner.statuses.back();
        Check(last.startsWith(QStringLiteral("Error")));
    }
    client.reset();
    peer.reset();
    Settle();
    while (QTcpSocket* stray = server.listener.nextPendingConnection())
        delete stray;
    return 0;
}

#include "webdial/httpfetchsocket.h"

#include "platform/latin1.h"
#include "platform/messagebox.h"
#include "webdial/fetchdialog.h"

#include <QTcpSocket>

#include <utility>

quint16 CHttpFetchSocket::PortFromEnvironment() {
    bool ok = false;
    const uint value = qEnvironmentVariable("KESTROVA_HTTP_PORT").toUInt(&ok);
    return ok && value > 0 && value <= 65535 ? quint16(value) : kPort;
}

CHttpFetchSocket::CHttpFetchSocket(FetchDialog& dialog, QByteArray& textBuffer, quint16 port)
    : dialog(&dialog), page(std::exchange(textBuffer, QByteArray())), parser(page), port(port),
      socket(std::make_unique<QTcpSocket>()) {
    // What a fast server sends between two events is held only up to this much.
    socket->setReadBufferSize(kReadBuffer);
    connect(socket.get(), &QTcpSocket::connected, this, &CHttpFetchSocket::OnConnect);
    connect(socket.get(), &QTcpSocket::readyRead, this, &CHttpFetchSocket::OnReceive);
    connect(socket.get(), &QTcpSocket::disconnected, this, [this] { OnClose(false); });
    connect(socket.get(), &QTcpSocket::errorOccurred, this, &CHttpFetchSocket::OnError);
    SetStatus(QStringLiteral("Trying to connect to ") + BytesToText(page.Host()));
}

CHttpFetchSocket::~CHttpFetchSocket() {
    // Nothing the connection does while it goes may reach a dialog that is being destroyed.
    socket->disconnect(this);
    socket->abort();
}

void CHttpFetchSocket::Connect() {
    // A path that would add request lines, or too long for the request buffer, is refused
    // before anything is sent anywhere.
    if (!page.Request(port)) {
        ReportFailure(QStringLiteral("Unable to send a request for ") +
                      BytesToText(page.Address()));
        return;
    }
    socket->connectToHost(BytesToText(page.Host()), port, QIODevice::ReadWrite,
                          QAbstractSocket::IPv4Protocol);
}

void CHttpFetchSocket::OnConnect() {
    if (!dialog)
        return;
    connected = true;
    SetStatus(QStringLiteral("Requesting page from ") + BytesToText(page.Host()));
    const QByteArray request = *page.Request(port);
    if (socket->write(request) != request.size()) {
        ReportFailure(QStringLiteral("Unable to send a request for ") +
                      BytesToText(page.Address()));
    }
}

void CHttpFetchSocket::OnReceive() {
    const QByteArray data = socket->readAll();
    if (!dialog)
        return;
    const HttpReplyParser::Outcome outcome = parser.Feed(data);
    SetStatus(parser.Status());
    if (outcome == HttpReplyParser::Outcome::Done)
        End(true);
    else if (outcome == HttpReplyParser::Outcome::Failed)
        ReportFailure(parser.Message());
}

void CHttpFetchSocket::OnClose(bool withError) {
    if (!dialog)
        return;
    // Data that came with the close is read first.
    if (socket->bytesAvailable() > 0)
        OnReceive();
    if (!dialog)
        return;
    End(!withError && !failed && parser.Closed() == HttpReplyParser::Outcome::Done);
}

void CHttpFetchSocket::OnError(QAbstractSocket::SocketError error) {
    if (!dialog)
        return;
    if (!connected) {
        // Refused, unreachable, or a host name that does not resolve.
        ReportFailure(QStringLiteral("An error occurred while connecting to ") +
                      BytesToText(page.Host()));
        return;
    }
    // A close by the server, a reset included, is the end of the reply; disconnected follows.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;
    OnClose(true);
}

void CHttpFetchSocket::SetStatus(const QString& text) {
    if (text.isEmpty() || text == shownStatus || !dialog)
        return;
    shownStatus = text;
    dialog->SetStatusText(text);
}

void CHttpFetchSocket::ReportFailure(const QString& message) {
    FetchDialog* owner = std::exchange(dialog, nullptr);
    if (!owner)
        return;
    // Set before the message box runs its own loop, so that nothing arriving meanwhile is
    // reported again.
    failed = true;
    ShowMessage(MessageKind::Error, message);
    owner->EndFetch(false, QByteArray());
}

void CHttpFetchSocket::End(bool ok) {
    FetchDialog* owner = std::exchange(dialog, nullptr);
    if (owner)
        owner->EndFetch(ok, ok ? parser.Result() : QByteArray());
}

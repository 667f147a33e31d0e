#pragma once

#include "webdial/httppageaddress.h"
#include "webdial/httpreplyparser.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>

#include <memory>

class FetchDialog;
class QTcpSocket;

// The HTTP/1.0 client of an address page fetch: connects to the page's host, sends one GET
// and reads the reply through HttpReplyParser, reporting progress and the end to its dialog.
// Failures are told once in a message box. There is no time-out: a server that never answers
// keeps the dialog up until the user cancels it.
//
// The dialog owns this object. Once the fetch has ended (or the dialog has let go of it) the
// socket forgets the dialog, and later socket events change nothing.
class CHttpFetchSocket : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 80;
    static constexpr qint64 kReadBuffer = 64 * 1024;

    // The port pages are fetched from: 80, or KESTROVA_HTTP_PORT when set (tests, servers
    // run unprivileged).
    static quint16 PortFromEnvironment();

    // Takes the page address out of the dialog's text buffer, which it leaves empty, and
    // shows "Trying to connect to " and the host.
    CHttpFetchSocket(FetchDialog& dialog, QByteArray& textBuffer, quint16 port = kPort);
    ~CHttpFetchSocket() override;

    // Starts the connection; everything after it arrives as socket events.
    void Connect();
    // The dialog is going: nothing reaches it from now on.
    void ForgetDialog() { dialog = nullptr; }

    const HttpPageAddress& Page() const { return page; }
    HttpReplyParser::State State() const { return parser.state(); }
    bool Failed() const { return failed; }
    bool KnowsDialog() const { return dialog != nullptr; }

private:
    void OnConnect();
    void OnReceive();
    void OnClose(bool withError);
    void OnError(QAbstractSocket::SocketError error);
    void SetStatus(const QString& text);
    // Reports a failure once, then ends the dialog with IDCANCEL.
    void ReportFailure(const QString& message);
    void End(bool ok);

    FetchDialog* dialog;
    HttpPageAddress page;
    HttpReplyParser parser;
    quint16 port;
    bool failed = false;
    bool connected = false;
    QString shownStatus;
    std::unique_ptr<QTcpSocket> socket;
};

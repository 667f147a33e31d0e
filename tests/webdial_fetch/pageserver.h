#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QProcess>
#include <QTemporaryDir>

// Python's http.server on a loopback address, serving files from a temporary directory and
// answering listed paths with a redirection (pageserver.py).
class PageServer {
public:
    // Port 0 takes any free port.
    explicit PageServer(const QString& address = QStringLiteral("127.0.0.1"), quint16 port = 0);
    ~PageServer();

    // Waits until the server listens; false when it could not start.
    bool Start();
    quint16 Port() const { return port; }

    void AddPage(const QString& path, const QByteArray& content);
    void AddRedirect(const QByteArray& path, int code, const QByteArray& location);
    // The request lines the server has logged so far ("GET /page.txt HTTP/1.0").
    QList<QByteArray> Requests();
    // What the server wrote to its error output (for failure messages).
    QByteArray Log();

private:
    QString address;
    quint16 port;
    QTemporaryDir root;
    QProcess process;
    QByteArray log;
};

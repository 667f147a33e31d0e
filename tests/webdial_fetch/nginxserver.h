#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Debian's nginx on 127.0.0.1 and a free port, serving sites chosen by the request's Host
// header, as web hosting serves many sites from one address. A request that names none of
// them gets the default site, which answers 421 (misdirected request).
class NginxServer {
public:
    NginxServer() = default;
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // Serves content at path of the site named site (a host name as the Host header gives it).
    void AddPage(const QString& site, const QString& path, const QByteArray& content);
    // Starts the server with the sites added so far. Empty when it runs; otherwise why not.
    QString Start();
    quint16 Port() const { return port; }

private:
    QTemporaryDir root;
    QProcess process;
    QStringList sites;
    quint16 port = 0;
};

#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Debian's pyftpdlib on 127.0.0.1 and a free port, serving a fresh directory: the user
// "alice" with the password "secret", and "ftp" with any password.
class RealFtpServer {
public:
    struct Options {
        bool refusePassive = false;
        double idleTimeout = 300;
        // Keep the bytes of the (ASCII-type) upload as sent, like vsftpd, instead of storing
        // the server's own line end.
        bool storeAsSent = true;
    };
    static constexpr const char* kUser = "alice";
    static constexpr const char* kPassword = "secret";

    explicit RealFtpServer(Options options);
    RealFtpServer() : RealFtpServer(Options{}) {}
    ~RealFtpServer();

    // Empty when it runs; otherwise why it does not.
    QString Failure() const { return failure; }
    quint16 Port() const { return port; }
    QString Root() const { return root.path(); }
    // The command lines the server has received so far.
    QStringList Commands();
    QByteArray FileContent(const QString& relativePath) const;
    bool Exists(const QString& relativePath) const;

private:
    QTemporaryDir root;
    QProcess process;
    quint16 port = 0;
    QString failure;
    QStringList commands;
};

/*
 * Runs a private nginx out of a temporary folder for as long as the object lives. Pages are
 * written below sites/ as they are added and new site names are remembered; Start turns the names
 * into server blocks, writes the configuration, launches nginx and waits until a connection
 * succeeds. Sites must be named before Start, since the configuration is written just once there.
 */
#include "nginxserver.h"

#include "support/udpprobe.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

// The server has to be gone before root, destroyed after this body, removes the folder that holds
// its logs and pid file. It gets ten seconds to end on SIGTERM, then SIGKILL.
NginxServer::~NginxServer() {
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
}

void NginxServer::AddPage(const QString& site, const QString& path, const QByteArray& content) {
    if (!sites.contains(site))
        sites.append(site);
    // Path "a/b.txt" of site "x.org" lands in sites/x.org/a/b.txt, which is where the root of that
    // site's server block points; mkpath makes the folders in between.
    const QString file = root.filePath(QStringLiteral("sites/") + site + u'/' + path);
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    if (out.open(QIODevice::WriteOnly))
        out.write(content);
}

QString NginxServer::Start() {
    if (!root.isValid())
        return QStringLiteral("no temporary folder");
    const QString nginx = QStandardPaths::findExecutable(
        QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    if (nginx.isEmpty())
        return QStringLiteral("nginx is not installed (scripts/install-deps.sh)");
    // A port outside the kernel's range for port 0, so that no client socket takes it before
    // nginx binds it.
    for (int attempt = 0; attempt < 100 && port == 0; ++attempt) {
        // The probe closes at the end of its round, which leaves the port free for nginx to bind.
        QTcpServer probe;
        const quint16 candidate = UnassignedPortCandidate();
        if (probe.listen(QHostAddress::LocalHost, candidate))
            port = candidate;
    }
    if (port == 0)
        return QStringLiteral("no free port");

    const QString dir = root.path();
    const QString listen = QStringLiteral("127.0.0.1:%1").arg(port);
    // With daemon and master_process off, the process started below is the server itself, so its
    // state can be watched and terminate() reaches it. The temp paths keep nginx out of its
    // built-in folders, which an ordinary user may not be able to write.
    QString config =
        QStringLiteral("daemon off;\nmaster_process off;\npid %1/nginx.pid;\n"
                       "error_log %1/error.log;\nevents { worker_connections 64; }\n"
                       "http {\n  access_log %1/access.log;\n"
                       "  client_body_temp_path %1/body;\n  proxy_temp_path %1/proxy;\n"
                       "  fastcgi_temp_path %1/fastcgi;\n  uwsgi_temp_path %1/uwsgi;\n"
                       "  scgi_temp_path %1/scgi;\n"
                       "  server { listen %2 default_server; server_name _; return 421; }\n")
            .arg(dir, listen);
    for (const QString& site : sites) {
        config += QStringLiteral("  server { listen %1; server_name %2; root %3/sites/%2; }\n")
                      .arg(listen, site, dir);
    }
    config += QStringLiteral("}\n");
    QFile file(root.filePath(QStringLiteral("nginx.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
        return QStringLiteral("cannot write nginx.conf");
    file.close();

    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(nginx,
                  {QStringLiteral("-p"), dir, QStringLiteral("-e"),
                   dir + QStringLiteral("/error.log"), QStringLiteral("-c"), file.fileName()});
    if (!process.waitForStarted(10000))
        return QStringLiteral("nginx does not start");
    // Up once it accepts a connection; start-up on a loaded machine takes a while.
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        // An nginx that gave up, say over its configuration, ends the wait at once instead of
        // after 30 seconds.
        if (process.state() == QProcess::NotRunning)
            break;
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(1000))
            return QString();
        QThread::msleep(50);
    }
    QFile log(root.filePath(QStringLiteral("error.log")));
    log.open(QIODevice::ReadOnly);
    return QStringLiteral("nginx does not listen: ") + QString::fromLocal8Bit(process.readAll()) +
           QString::fromLocal8Bit(log.readAll());
}

#pragma once
// A CalDAV server of its own for a test: Radicale on 127.0.0.1 on a free
// port, with a temporary folder for its collections and one user
// (alice, password "secret"); stopped by its process id when it goes.
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace ostrelin::test {

class RadicaleServer {
public:
    RadicaleServer() {
        QFile users(dir_.filePath(QStringLiteral("users")));
        if (!users.open(QIODevice::WriteOnly) || users.write("alice:secret\n") < 0) qFatal("cannot write the users file");
        users.close();
        // A port free now; taken by the server at once.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) qFatal("no free port");
        port_ = probe.serverPort();
        probe.close();
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral("radicale"),
                       {QStringLiteral("--config"), QString(), QStringLiteral("--server-hosts"), QStringLiteral("127.0.0.1:%1").arg(port_),
                        QStringLiteral("--storage-filesystem-folder"), dir_.filePath(QStringLiteral("collections")),
                        QStringLiteral("--auth-type"), QStringLiteral("htpasswd"), QStringLiteral("--auth-htpasswd-filename"),
                        users.fileName(), QStringLiteral("--auth-htpasswd-encryption"), QStringLiteral("plain"),
                        QStringLiteral("--logging-level"), QStringLiteral("warning")});
        if (!process_.waitForStarted()) qFatal("radicale does not start: %s", qPrintable(process_.errorString()));
        // Ready once it takes a connection (or gone, having said why).
        QDeadlineTimer deadline(60000);
        for (;;) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port_);
            if (socket.waitForConnected(1000)) break;
            if (process_.state() != QProcess::Running || deadline.hasExpired())
                qFatal("radicale did not come up: %s", process_.readAll().constData());
            process_.waitForReadyRead(100);  // waits on the process, not a clock
        }
    }
    ~RadicaleServer() {
        process_.terminate();
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished();
    }
    RadicaleServer(const RadicaleServer&) = delete;
    RadicaleServer& operator=(const RadicaleServer&) = delete;

    quint16 port() const { return port_; }
    QString collection(const QString& name) const { return QStringLiteral("http://127.0.0.1:%1/alice/%2/").arg(port_).arg(name); }
    // The folder holding a collection's items (one .ics file each).
    QString folderOf(const QString& name) const { return dir_.filePath(QStringLiteral("collections/collection-root/alice/") + name); }

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
};

}  // namespace ostrelin::test

// The sync password in the desktop keyring: kept by one process, read back
// by the next; without a keyring it is kept for the session only and a new
// process finds none. Runs on a private session bus (dbus-run-session) with
// a keyring daemon of its own, in a home folder of its own, stopped by its
// process id.
#include "sync/credentials.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

using namespace ostrelin;

namespace {

const QString kCollection = QStringLiteral("https://calendar.example.org/alice/tasks/");
const QString kUser = QStringLiteral("alice");

// The child: prints the password the keyring holds, or "(none)".
int readBackChild() {
    const auto kept = sync::keptPasswordWaiting(kCollection, kUser);
    std::printf("%s\n", kept ? qPrintable(*kept) : "(none)");
    return 0;
}

QByteArray readBack(const QProcessEnvironment& env) {
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--read-back")});
    if (!child.waitForFinished(60000)) qFatal("the child did not end");
    return child.readAllStandardOutput().trimmed();
}

}  // namespace

class KeyringTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("HOME"), home_.path());
        env_.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        keyring_.setProcessEnvironment(env_);
        keyring_.start(QStringLiteral("gnome-keyring-daemon"), {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                                                QStringLiteral("--components=secrets")});
        QVERIFY(keyring_.waitForStarted());
        keyring_.write("test-keyring");
        keyring_.closeWriteChannel();
        // Ready once the secret service has its name on the bus.
        QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")),
                                 60000);
    }
    void cleanupTestCase() {
        keyring_.terminate();
        if (!keyring_.waitForFinished(10000)) keyring_.kill();
    }

    void keptAcrossProcesses() {
        QVERIFY(sync::keepPasswordWaiting(kCollection, kUser, QStringLiteral("pä55 wörd")).ok());
        QCOMPARE(QString::fromUtf8(readBack(env_)), QStringLiteral("pä55 wörd"));
        sync::forgetPassword(kCollection, kUser);
        QVERIFY(!sync::sessionPassword(kCollection, kUser));
        QTRY_COMPARE_WITH_TIMEOUT(readBack(env_), QByteArray("(none)"), 60000);
    }

    void withoutKeyringKeptForTheSessionOnly() {
        QProcessEnvironment noBus = env_;
        noBus.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        QProcess child;
        child.setProcessEnvironment(noBus);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--keep-without-keyring")});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("refused; kept for the session"));
        QCOMPARE(readBack(noBus), QByteArray("(none)"));
        // Nothing of it went into a file of the home folder either.
        QDirIterator files(home_.path(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile f(files.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains("no-keyring-pw"), qPrintable(f.fileName()));
        }
    }

private:
    QTemporaryDir home_;
    QProcessEnvironment env_;
    QProcess keyring_;
};

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--read-back") == 0) return readBackChild();
    if (argc > 1 && qstrcmp(argv[1], "--keep-without-keyring") == 0) {
        const Status kept = sync::keepPasswordWaiting(kCollection, kUser, QStringLiteral("no-keyring-pw"));
        const auto again = sync::keptPasswordWaiting(kCollection, kUser);
        std::printf("%s\n", !kept && again == QStringLiteral("no-keyring-pw") ? "refused; kept for the session" : "unexpected");
        return 0;
    }
    KeyringTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sync_keyring.moc"

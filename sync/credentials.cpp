#include "sync/credentials.h"

#include <QEventLoop>
#include <QHash>
#include <QMutex>
#include <qt6keychain/keychain.h>

namespace ostrelin::sync {
namespace {

const QString kService = QStringLiteral("io.ostrelin.Ostrelin");

QString keyOf(const QString& collection, const QString& user) { return user + QLatin1Char('@') + collection; }

// Passwords of this session, whatever the keyring holds.
QMutex sessionMutex;
QHash<QString, QString>& session() {
    static QHash<QString, QString> passwords;
    return passwords;
}

// Runs a keyring job to its end.
void runJob(QKeychain::Job& job) {
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

bool keyringAbsent(QKeychain::Error e) { return e == QKeychain::NoBackendAvailable || e == QKeychain::NotImplemented || e == QKeychain::OtherError; }

}  // namespace

std::optional<QString> keptPassword(const QString& collection, const QString& user, bool* keyringMissing) {
    const QString key = keyOf(collection, user);
    if (keyringMissing) *keyringMissing = false;
    {
        QMutexLocker lock(&sessionMutex);
        if (session().contains(key)) return session().value(key);
    }
    QKeychain::ReadPasswordJob job(kService);
    job.setKey(key);
    runJob(job);
    if (job.error() == QKeychain::NoError) {
        QMutexLocker lock(&sessionMutex);
        session().insert(key, job.textData());
        return job.textData();
    }
    if (keyringMissing) *keyringMissing = keyringAbsent(job.error());
    return std::nullopt;
}

Status keepPassword(const QString& collection, const QString& user, const QString& password) {
    const QString key = keyOf(collection, user);
    {
        QMutexLocker lock(&sessionMutex);
        session().insert(key, password);
    }
    QKeychain::WritePasswordJob job(kService);
    job.setKey(key);
    job.setTextData(password);
    runJob(job);
    if (job.error() == QKeychain::NoError) return {};
    return Status::refused(QStringLiteral("there is no keyring to keep it in (%1): it is kept until the program ends").arg(job.errorString()));
}

void forgetPassword(const QString& collection, const QString& user) {
    const QString key = keyOf(collection, user);
    {
        QMutexLocker lock(&sessionMutex);
        session().remove(key);
    }
    QKeychain::DeletePasswordJob job(kService);
    job.setKey(key);
    runJob(job);
}

}  // namespace ostrelin::sync

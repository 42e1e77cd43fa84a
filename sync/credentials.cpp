/*
 * Keeps one password per user and collection, both in a process-wide map guarded by a mutex and in
 * the desktop keyring through QtKeychain jobs. Every read looks in the map first and falls back to
 * the keyring, caching what it finds. Every write and forget touches the map at once, before the
 * keyring job starts, so the session copy holds even when the keyring fails. The asynchronous
 * calls deliver through a connection to a receiver; the waiting calls run the job in a local event
 * loop.
 */
#include "sync/credentials.h"

#include <QEventLoop>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <qt6keychain/keychain.h>

namespace ostrelin::sync {
namespace {

const QString kService = QStringLiteral("io.ostrelin.Ostrelin");

QString keyOf(const QString& collection, const QString& user) { return user + QLatin1Char('@') + collection; }

QMutex sessionMutex;
// A function-local static, built on first use; every access is under sessionMutex.
QHash<QString, QString>& session() {
    static QHash<QString, QString> passwords;
    return passwords;
}

void keepForSession(const QString& key, const QString& password) {
    QMutexLocker lock(&sessionMutex);
    session().insert(key, password);
}

// An empty Status means success; any keyring error becomes Refused, carrying the keyring's own
// message.
Status keyringStatus(const QKeychain::Job& job) {
    if (job.error() == QKeychain::NoError) return {};
    return Status::refused(QStringLiteral("there is no keyring to keep it in (%1): it is kept until the program ends").arg(job.errorString()));
}

// Runs a job to its end in a local loop.
void runWaiting(QKeychain::Job& job) {
    // The job lives on the caller's stack, so it must not delete itself once finished.
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

std::optional<QString> sessionPassword(const QString& collection, const QString& user) {
    QMutexLocker lock(&sessionMutex);
    const QString key = keyOf(collection, user);
    if (session().contains(key)) return session().value(key);
    return std::nullopt;
}

void readKeptPassword(const QString& collection, const QString& user, QObject* receiver,
                      std::function<void(std::optional<QString>)> done) {
    if (const auto kept = sessionPassword(collection, user)) {
        done(kept);
        return;
    }
    const QString key = keyOf(collection, user);
    auto* job = new QKeychain::ReadPasswordJob(kService);  // deletes itself once finished
    job->setKey(key);
    // Connecting with receiver as context means done is not called if the receiver is destroyed
    // first. A failed read yields nothing and is not cached.
    QObject::connect(job, &QKeychain::Job::finished, receiver, [job, key, done = std::move(done)] {
        if (job->error() != QKeychain::NoError) return done(std::nullopt);
        keepForSession(key, job->textData());
        done(job->textData());
    });
    job->start();
}

void keepPassword(const QString& collection, const QString& user, const QString& password, QObject* receiver,
                  std::function<void(Status)> done) {
    // The session copy is set before the keyring write starts, so reads succeed at once whatever
    // the keyring does.
    keepForSession(keyOf(collection, user), password);
    auto* job = new QKeychain::WritePasswordJob(kService);
    job->setKey(keyOf(collection, user));
    job->setTextData(password);
    // Without both a receiver and a callback, the write's result goes unreported.
    if (receiver && done) QObject::connect(job, &QKeychain::Job::finished, receiver, [job, done = std::move(done)] { done(keyringStatus(*job)); });
    job->start();
}

void forgetPassword(const QString& collection, const QString& user) {
    {
        QMutexLocker lock(&sessionMutex);
        session().remove(keyOf(collection, user));
    }
    auto* job = new QKeychain::DeletePasswordJob(kService);
    job->setKey(keyOf(collection, user));
    job->start();
}

std::optional<QString> keptPasswordWaiting(const QString& collection, const QString& user) {
    if (const auto kept = sessionPassword(collection, user)) return kept;
    QKeychain::ReadPasswordJob job(kService);
    job.setKey(keyOf(collection, user));
    runWaiting(job);
    if (job.error() != QKeychain::NoError) return std::nullopt;
    // A keyring hit is cached, so later reads in this process skip the keyring.
    keepForSession(keyOf(collection, user), job.textData());
    return job.textData();
}

Status keepPasswordWaiting(const QString& collection, const QString& user, const QString& password) {
    keepForSession(keyOf(collection, user), password);
    QKeychain::WritePasswordJob job(kService);
    job.setKey(keyOf(collection, user));
    job.setTextData(password);
    runWaiting(job);
    return keyringStatus(job);
}

}  // namespace ostrelin::sync

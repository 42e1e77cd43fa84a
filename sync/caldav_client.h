#pragma once
// A CalDAV collection of tasks on a server, spoken to one request at a time.
// Each call waits for its answer in a local event loop: sync runs on a
// thread of its own (or in the command line's process), never on the
// window's. Redirects are followed here with the same method (the network
// module would repeat a PROPFIND or REPORT as a GET), five at most.
// Every write is conditional: a new item with If-None-Match: *, a change or
// a removal with If-Match and the ETag it was read with.
#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>
#include <atomic>
#include <vector>

namespace ostrelin::sync {

struct HttpAnswer {
    int status = 0;        // the HTTP status; 0 when no answer came
    QString failure;       // why no answer came (refused, timed out, TLS)
    QByteArray body;
    QByteArray etag;       // a strong ETag, or empty (a weak one is no use for If-Match)

    bool ok() const { return status >= 200 && status < 300; }
};

// One response of a multistatus answer.
struct ListedItem {
    QString href;     // a path on the server
    QByteArray etag;  // empty when the item is gone (status 404)
    QByteArray ics;   // calendar-data, when asked for
    bool gone = false;
};

struct Listing {
    HttpAnswer answer;  // the request's own outcome
    std::vector<ListedItem> items;
    QString token;      // the new sync token (sync-collection)
    bool truncated = false;  // a 507 on the collection: ask again from `token`
};

class CalDavClient {
public:
    CalDavClient(QUrl collection, QString user, QString password);

    const QUrl& collection() const { return collection_; }
    // The milliseconds a request may stand without any progress.
    void setTimeout(int ms) { timeoutMs_ = ms; }
    // A flag another thread sets to stop: the request under way is aborted
    // (its answer says "stopped") and none is sent after it.
    void setStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }
    bool stopped() const { return stop_ && stop_->load(); }

    // REPORT sync-collection from `token` (empty: the whole collection).
    Listing changesSince(const QString& token);
    // REPORT calendar-query: every VTODO with its ETag.
    Listing allTasks();
    // PROPFIND of the collection's tag (getctag) and sync token; empty when none.
    HttpAnswer collectionTags(QString& ctag, QString& token);
    // REPORT calendar-multiget of `hrefs`, with their data.
    Listing fetch(const QStringList& hrefs);
    // PUT: new when `etag` is empty (If-None-Match: *), else If-Match.
    HttpAnswer put(const QString& href, const QByteArray& ics, const QByteArray& etag);
    HttpAnswer remove(const QString& href, const QByteArray& etag);
    // MKCALENDAR for tasks at the collection's address.
    HttpAnswer makeCollection(const QString& name);

    // The request as sent, for tests and the benchmark: counts of requests
    // and of the bytes each way.
    struct Counts {
        qint64 requests = 0, sent = 0, received = 0;
    };
    const Counts& counts() const { return counts_; }

    HttpAnswer send(const QByteArray& verb, const QUrl& url, const QByteArray& body,
                    const QList<QPair<QByteArray, QByteArray>>& headers);
    QUrl urlOf(const QString& href) const { return collection_.resolved(QUrl(href)); }
    // An item's address as this program keeps it: the path on the server,
    // percent-encoded, whether the server wrote it whole, relative or with
    // blanks around it.
    QString normalHref(const QString& href) const { return collection_.resolved(QUrl(href.trimmed())).path(QUrl::FullyEncoded); }
    // The collection's own path in that form; an item of it is this plus a name.
    QString collectionPath() const { return collection_.path(QUrl::FullyEncoded); }

private:
    Listing report(const QByteArray& body, int depth);

    QUrl collection_;
    QByteArray authorization_;
    QNetworkAccessManager network_;
    int timeoutMs_ = 30000;
    const std::atomic<bool>* stop_ = nullptr;
    Counts counts_;
};

// Reads a multistatus answer (streamed: a large one is never held as a tree).
Listing readMultistatus(const QByteArray& body);

struct TaskCollection {
    QUrl address;
    QString name;  // its display name, or the last part of its address
};
// The collections that hold tasks at a server's address (`stop`, when
// given, ends the search soon once set): the address itself
// when it is one, else those of the user's calendar home, found through
// /.well-known/caldav and the user's principal (RFC 6764, RFC 4791).
// Empty, with `failed` saying why, when none is found.
std::vector<TaskCollection> discoverTaskCollections(const QUrl& address, const QString& user, const QString& password,
                                                    HttpAnswer& failed, const std::atomic<bool>* stop = nullptr);

}  // namespace ostrelin::sync

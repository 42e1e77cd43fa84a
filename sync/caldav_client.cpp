/*
 * Speaks HTTP to one CalDAV collection and reads the server's XML answers. The send method carries
 * every request. It adds the Basic authorization header only for the original host, follows up to
 * five redirects by hand and waits in a local event loop. That loop can abort on a stop flag, and
 * send counts requests and bytes in counts_. The REPORT builders (changesSince, allTasks, fetch)
 * go through report, which parses the 207 body with the streaming readMultistatus and normalises
 * each href. The PUT and DELETE calls are conditional on an ETag. discoverTaskCollections uses a
 * throwaway client to walk from an address to the collections that hold VTODOs.
 */
#include "sync/caldav_client.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QTimer>
#include <QXmlStreamReader>
#include <memory>

namespace ostrelin::sync {
namespace {

// Namespace URIs compared against each element's namespaceUri, so prefixes chosen by the server do
// not matter.
const QString kDav = QStringLiteral("DAV:");
const QString kCalDav = QStringLiteral("urn:ietf:params:xml:ns:caldav");

// Escapes &, <, > and quotes so a token, href or name can be spliced into the XML request bodies
// as element text.
QByteArray escaped(const QString& text) { return text.toHtmlEscaped().toUtf8(); }

// simplified() collapses runs of blanks, so "HTTP/1.1  404 Not Found" splits into four parts and
// parts[1] gives 404. A line with fewer than two parts, or a second part that is not a number,
// gives 0.
int statusOfLine(const QString& line) {
    // "HTTP/1.1 404 Not Found"
    const QStringList parts = line.simplified().split(QLatin1Char(' '));
    return parts.size() >= 2 ? parts[1].toInt() : 0;
}

// For example, W/"abc" becomes empty while "abc" is returned unchanged; empty input stays empty.
QByteArray strongEtag(const QByteArray& etag) { return etag.startsWith("W/") ? QByteArray() : etag; }

}  // namespace

// Walks the XML as a token stream with flags for being inside a response and inside a propstat.
// Each response resets the item, and each propstat resets its ETag, data and status. Elements read
// with readElementText consume their own end tag, so only response and propstat end tags reach the
// EndElement branch.
Listing readMultistatus(const QByteArray& body) {
    Listing out;
    QXmlStreamReader xml(body);
    ListedItem item;
    bool inResponse = false, inPropstat = false;
    int responseStatus = 0, propstatStatus = 0;
    QByteArray etag, ics;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const auto name = xml.name();
            const bool dav = xml.namespaceUri() == kDav;
            if (dav && name == u"response") {
                item = {};
                inResponse = true;
                responseStatus = 0;
            } else if (dav && name == u"propstat") {
                inPropstat = true;
                propstatStatus = 0;
                etag.clear();
                ics.clear();
            } else if (dav && name == u"href" && inResponse && !inPropstat) {
                // Only the response's own href is read here; hrefs nested inside a propstat are
                // skipped by the inPropstat check.
                item.href = xml.readElementText();
            } else if (dav && name == u"status" && inResponse) {
                (inPropstat ? propstatStatus : responseStatus) = statusOfLine(xml.readElementText());
            } else if (dav && name == u"getetag" && inPropstat) {
                etag = xml.readElementText().trimmed().toUtf8();
            } else if (xml.namespaceUri() == kCalDav && name == u"calendar-data" && inPropstat) {
                ics = xml.readElementText().toUtf8();
            } else if (dav && name == u"sync-token" && !inResponse) {
                out.token = xml.readElementText().trimmed();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            const auto name = xml.name();
            // Only DAV: end tags close a propstat or response.
            if (xml.namespaceUri() != kDav) continue;
            if (name == u"propstat") {
                inPropstat = false;
                // A propstat with no status line is taken as 200; one with another status, such as
                // 404 for properties the server lacks, contributes nothing to the item.
                if (propstatStatus == 200 || propstatStatus == 0) {
                    // A weak ETag sets the item's ETag to empty rather than keeping an older
                    // value.
                    if (!etag.isEmpty()) item.etag = strongEtag(etag).isEmpty() ? QByteArray() : etag;
                    if (!ics.isEmpty()) item.ics = ics;
                }
            } else if (name == u"response") {
                inResponse = false;
                // A 507 response stands for the collection, not an item, so it is left out of
                // items and only marks the listing truncated.
                if (responseStatus == 507) {
                    out.truncated = true;  // the collection itself: more to come
                    continue;
                }
                // Both 404 and 410 mark the item gone; it is still listed so the caller sees the
                // removal.
                item.gone = responseStatus == 404 || responseStatus == 410;
                out.items.push_back(std::move(item));
            }
        }
    }
    // A document cut short is not a shorter listing: it is no listing.
    if (xml.hasError()) {
        out.answer.status = 0;
        out.answer.failure = QStringLiteral("the server's answer is not readable: %1").arg(xml.errorString());
    }
    return out;
}

// The Basic header is base64 of the UTF-8 "user:password" and is built once here.
CalDavClient::CalDavClient(QUrl collection, QString user, QString password)
    : collection_(std::move(collection)),
      authorization_("Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64()) {
    collection_.setUserInfo(QString());  // the user and password go in a header, never in the address
    // The trailing slash makes relative hrefs land inside the collection: with path /cal/tasks,
    // "a.ics" would resolve to /cal/a.ics, but with /cal/tasks/ it resolves to /cal/tasks/a.ics.
    if (!collection_.path().endsWith(QLatin1Char('/'))) collection_.setPath(collection_.path() + QLatin1Char('/'));
}

// Sends one request and follows redirects with the same verb and body. Hop 0 is the first request,
// so at most six requests go out. Each one returns a status of 0 with a failure text when no whole
// answer came.
HttpAnswer CalDavClient::send(const QByteArray& verb, const QUrl& url, const QByteArray& body,
                              const QList<QPair<QByteArray, QByteArray>>& headers) {
    QUrl at = url;
    HttpAnswer answer;
    for (int hop = 0; hop <= 5; ++hop) {
        if (stopped()) {
            answer.status = 0;
            answer.failure = QStringLiteral("stopped");
            return answer;
        }
        QNetworkRequest request(at);
        // Manual redirects make Qt hand back the 3xx itself, so this loop decides where the
        // request and its password go.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(timeoutMs_);
        // The password goes to the server it was given for, and never unencrypted
        // after a redirect from https.
        const bool sameServer = at.host() == url.host() && !(url.scheme() == QLatin1String("https") && at.scheme() != QLatin1String("https"));
        if (sameServer) request.setRawHeader("Authorization", authorization_);
        request.setRawHeader("User-Agent", "Ostrelin");
        // Caller headers are set last, and setRawHeader replaces a header of the same name, so the
        // caller's value wins.
        for (const auto& [name, value] : headers) request.setRawHeader(name, value);
        // The reply is owned per hop and deleted at the end of each iteration.
        std::unique_ptr<QNetworkReply> reply(network_.sendCustomRequest(request, verb, body));
        if (!reply->isFinished()) {
            QEventLoop loop;
            QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
            QTimer watch;  // looks at the stop flag while the answer is awaited
            // The watch timer runs only when a stop flag was given. Every 50 ms it aborts the
            // reply if the flag is set, which finishes the reply and ends the loop.
            if (stop_) {
                QObject::connect(&watch, &QTimer::timeout, reply.get(), [this, r = reply.get()] {
                    if (stopped()) r->abort();
                });
                watch.start(50);
            }
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        // Counts cover every hop, redirects included, and the body is counted as sent again on
        // each hop.
        ++counts_.requests;
        counts_.sent += body.size();
        answer = {};
        // The status is 0 when no HTTP status line arrived.
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->isOpen()) answer.body = reply->readAll();
        counts_.received += answer.body.size();
        answer.etag = strongEtag(reply->rawHeader("ETag"));
        // A connection lost or a request stopped after the headers came is no
        // answer, whatever status those headers gave: the body is not whole.
        const QNetworkReply::NetworkError error = reply->error();
        // NetworkError values below ContentAccessDenied are connection, timeout, TLS and proxy
        // failures. Content errors at or above it, which Qt raises for HTTP error statuses, keep
        // their status so callers can read 404, 412 and the like.
        if ((error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) || error == QNetworkReply::ProtocolFailure)
            answer.status = 0;
        if (answer.status == 0) {
            // An abort not caused by the stop flag comes from the transfer timeout, which Qt
            // reports as OperationCanceledError.
            answer.failure = stopped() ? QStringLiteral("stopped")
                             : reply->error() == QNetworkReply::OperationCanceledError ? QStringLiteral("the server did not answer in time")
                                                                                       : reply->errorString();
            return answer;
        }
        const QVariant location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
        // Other 3xx statuses, and redirects without a Location header, are handed back as they
        // are.
        const bool redirect = answer.status == 301 || answer.status == 302 || answer.status == 307 || answer.status == 308;
        if (!redirect || !location.isValid()) return answer;
        // A relative Location is resolved against the current hop's address, not the original.
        at = at.resolved(location.toUrl());
    }
    // Reached only when the sixth request also redirected.
    answer.status = 0;
    answer.failure = QStringLiteral("the server sends the request on and on (more than five redirects)");
    return answer;
}

Listing CalDavClient::report(const QByteArray& body, int depth) {
    const HttpAnswer answer = send("REPORT", collection_, body,
                                   {{"Content-Type", "application/xml; charset=utf-8"}, {"Depth", QByteArray::number(depth)}});
    Listing listing;
    // Only a 207 is parsed; any other status leaves the listing empty.
    if (answer.status == 207) listing = readMultistatus(answer.body);
    for (ListedItem& item : listing.items) item.href = normalHref(item.href);
    // A parse failure keeps readMultistatus's status 0 and failure text; otherwise the HTTP answer
    // describes the listing.
    if (listing.answer.failure.isEmpty()) listing.answer = answer;
    listing.answer.body.clear();
    // A 207 body has been parsed into items and is dropped; other bodies are kept for the caller
    // to show.
    if (answer.status != 207) listing.answer.body = answer.body;  // the server's word on the failure
    return listing;
}

Listing CalDavClient::changesSince(const QString& token) {
    // sync-collection is sent at Depth 0 and asks only for ETags, so listed items carry no ics;
    // fetch gets the data afterwards.
    return report("<?xml version=\"1.0\" encoding=\"utf-8\"?><d:sync-collection xmlns:d=\"DAV:\"><d:sync-token>" + escaped(token) +
                      "</d:sync-token><d:sync-level>1</d:sync-level><d:prop><d:getetag/></d:prop></d:sync-collection>",
                  0);
}

Listing CalDavClient::allTasks() {
    // Depth 1 reaches the collection's members; the filter limits them to VTODO components, again
    // with ETags only.
    return report("<?xml version=\"1.0\" encoding=\"utf-8\"?><c:calendar-query xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">"
                  "<d:prop><d:getetag/></d:prop><c:filter><c:comp-filter name=\"VCALENDAR\"><c:comp-filter name=\"VTODO\"/>"
                  "</c:comp-filter></c:filter></c:calendar-query>",
                  1);
}

HttpAnswer CalDavClient::collectionTags(QString& ctag, QString& token) {
    HttpAnswer answer = send("PROPFIND", collection_,
                             "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\" xmlns:cs=\"http://calendarserver.org/ns/\">"
                             "<d:prop><cs:getctag/><d:sync-token/></d:prop></d:propfind>",
                             {{"Content-Type", "application/xml; charset=utf-8"}, {"Depth", "0"}});
    // Both outputs are cleared first, so any failure leaves them empty.
    ctag.clear();
    token.clear();
    if (answer.status != 207) return answer;
    QXmlStreamReader xml(answer.body);
    // readNextStartElement returns false at end tags; the atEnd test keeps the loop going past
    // them until the document or an error ends it. getctag is matched in any namespace, but
    // sync-token must be DAV:.
    while (xml.readNextStartElement() || !xml.atEnd()) {
        if (!xml.isStartElement()) continue;
        if (xml.name() == u"getctag") ctag = xml.readElementText().trimmed();
        else if (xml.name() == u"sync-token" && xml.namespaceUri() == kDav) token = xml.readElementText().trimmed();
    }
    return answer;
}

Listing CalDavClient::fetch(const QStringList& hrefs) {
    QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><c:calendar-multiget xmlns:d=\"DAV:\" "
                      "xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:prop><d:getetag/><c:calendar-data/></d:prop>";
    // Each href is escaped into its own d:href element; an empty list sends a multiget naming no
    // items.
    for (const QString& href : hrefs) body += "<d:href>" + escaped(href) + "</d:href>";
    body += "</c:calendar-multiget>";
    return report(body, 1);
}

HttpAnswer CalDavClient::put(const QString& href, const QByteArray& ics, const QByteArray& etag) {
    // With no ETag the PUT succeeds only if nothing exists at the href; otherwise only if the
    // server's version still matches the one read, so a concurrent change fails rather than being
    // overwritten.
    return send("PUT", urlOf(href), ics,
                {{"Content-Type", "text/calendar; charset=utf-8"}, etag.isEmpty() ? qMakePair(QByteArray("If-None-Match"), QByteArray("*"))
                                                                                  : qMakePair(QByteArray("If-Match"), etag)});
}

HttpAnswer CalDavClient::remove(const QString& href, const QByteArray& etag) {
    // With no ETag, If-Match * removes whatever version exists, but only if one does.
    return send("DELETE", urlOf(href), {}, {{"If-Match", etag.isEmpty() ? QByteArray("*") : etag}});
}

HttpAnswer CalDavClient::makeCollection(const QString& name) {
    // Creates the calendar at the collection address, limited to VTODO components and named by the
    // escaped display name.
    return send("MKCALENDAR", collection_,
                "<?xml version=\"1.0\" encoding=\"utf-8\"?><c:mkcalendar xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">"
                "<d:set><d:prop><d:displayname>" + escaped(name) + "</d:displayname><c:supported-calendar-component-set>"
                "<c:comp name=\"VTODO\"/></c:supported-calendar-component-set></d:prop></d:set></c:mkcalendar>",
                {{"Content-Type", "application/xml; charset=utf-8"}});
}

namespace {

// What a PROPFIND tells of one resource, as discovery needs it.
struct Resource {
    // principal and home hold hrefs read from current-user-principal and calendar-home-set; href
    // is the resource's own address.
    QString href, name, principal, home;
    // Set when resourcetype holds a CalDAV calendar element.
    bool calendar = false;
    QStringList components;  // empty: any
};

// Element names are matched without regard to namespace, except the CalDAV calendar and comp
// elements. Each response starts a fresh Resource that is appended at its end tag.
std::vector<Resource> readResources(const QByteArray& body) {
    std::vector<Resource> out;
    QXmlStreamReader xml(body);
    Resource r;
    // The first href outside both properties becomes the resource's own; later ones are ignored.
    QString inside;  // the property whose href is read: principal or home
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const auto name = xml.name();
            if (name == u"response") r = {};
            else if (name == u"current-user-principal" || name == u"calendar-home-set") inside = name.toString();
            else if (name == u"href" && !inside.isEmpty()) (inside == QLatin1String("calendar-home-set") ? r.home : r.principal) = xml.readElementText().trimmed();
            else if (name == u"href" && r.href.isEmpty()) r.href = xml.readElementText().trimmed();
            else if (name == u"displayname") r.name = xml.readElementText().trimmed();
            else if (name == u"calendar" && xml.namespaceUri() == kCalDav) r.calendar = true;
            else if (name == u"comp" && xml.namespaceUri() == kCalDav) r.components << xml.attributes().value(QStringLiteral("name")).toString().toUpper();
        } else if (token == QXmlStreamReader::EndElement) {
            const auto name = xml.name();
            if (name == u"current-user-principal" || name == u"calendar-home-set") inside.clear();
            else if (name == u"response") out.push_back(r);
        }
    }
    return out;
}

// The five properties each discovery step reads: type, name, principal, home and allowed
// components.
const QByteArray kDiscoveryProps =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:prop>"
    "<d:resourcetype/><d:displayname/><d:current-user-principal/><c:calendar-home-set/><c:supported-calendar-component-set/>"
    "</d:prop></d:propfind>";

}  // namespace

std::vector<TaskCollection> discoverTaskCollections(const QUrl& address, const QString& user, const QString& password,
                                                    HttpAnswer& failed, const std::atomic<bool>* stop) {
    CalDavClient client(address, user, password);
    client.setStopFlag(stop);
    // Every request's answer is stored in failed, so on an empty result the caller sees the last
    // step's answer. A non-207 answer or one with no responses counts as no result.
    const auto propfind = [&](const QUrl& url, const char* depth, std::vector<Resource>& found) {
        failed = client.send("PROPFIND", url, kDiscoveryProps, {{"Content-Type", "application/xml; charset=utf-8"}, {"Depth", depth}});
        if (failed.status != 207) return false;
        found = readResources(failed.body);
        return !found.empty();
    };
    // A calendar with no component list is taken to allow any component, tasks included.
    const auto holdsTasks = [](const Resource& r) { return r.calendar && (r.components.isEmpty() || r.components.contains(QStringLiteral("VTODO"))); };
    const auto collectionOf = [](const QUrl& base, const Resource& r) {
        TaskCollection c{base.resolved(QUrl(r.href)), r.name};
        // The fallback name is the last path segment, given a trailing slash: /dav/cal/work/
        // splits into "", dav, cal, work, "", and section -2 gives work.
        if (c.name.isEmpty()) c.name = c.address.path().section(QLatin1Char('/'), -2, -2);
        return c;
    };
    std::vector<Resource> found;
    // The address itself: a collection of tasks, or where the principal is named.
    if (!propfind(client.collection(), "0", found) && !propfind(client.collection().resolved(QUrl(QStringLiteral("/.well-known/caldav"))), "0", found))
        return {};
    // An address that already is a task collection is the whole answer.
    if (holdsTasks(found.front())) return {collectionOf(client.collection(), found.front())};
    QString home = found.front().home;
    if (home.isEmpty()) {
        const QString principal = found.front().principal;
        if (principal.isEmpty()) {
            // Status 404 stands for "nothing found" although the last request succeeded.
            failed.status = 404;
            return {};
        }
        // The principal's answer overwrites found, and its first response supplies the home.
        if (!propfind(client.collection().resolved(QUrl(principal)), "0", found)) return {};
        home = found.front().home;
    }
    if (home.isEmpty()) {
        failed.status = 404;
        return {};
    }
    const QUrl homeUrl = client.collection().resolved(QUrl(home));
    // Depth 1 returns the home and its children; the home itself is kept only if it is a task
    // calendar too.
    if (!propfind(homeUrl, "1", found)) return {};
    std::vector<TaskCollection> out;
    for (const Resource& r : found)
        if (holdsTasks(r)) out.push_back(collectionOf(homeUrl, r));
    if (out.empty()) failed.status = 404;
    return out;
}

}  // namespace ostrelin::sync

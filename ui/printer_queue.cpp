/*
 * Asks the print system whether a queue takes jobs and turns a refusal into the end of a sentence.
 * printerQueueState looks the destination up, reads its cached options, and only for a refusing
 * queue makes a second request for the queue's state message. printerRefusal builds the words from
 * that state. printJobRefusal checks the thread's last print-system error after a job and prefers
 * the queue's own refusal to that error.
 */
#include "ui/printer_queue.h"

#include <QByteArray>
#include <QStringList>
#include <cups/cups.h>
#include <memory>

namespace ostrelin {
namespace {

// These let unique_ptr free CUPS objects with the matching CUPS functions on every return path.
struct DestDeleter {
    void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};
struct IppDeleter {
    void operator()(ipp_t* p) const { ippDelete(p); }
};

// The queue's state message, from its own attributes (the destination
// lists leave it out).
QString stateMessage(const QByteArray& queue) {
    char uri[HTTP_MAX_URI];
    // The queue is addressed on the local server at the default IPP port; if the URI cannot be
    // built, there is no message.
    if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                         queue.constData()) != HTTP_URI_STATUS_OK)
        return {};
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-state-message");
    // cupsDoRequest frees the request itself, so only the response is owned here.
    std::unique_ptr<ipp_t, IppDeleter> response(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
    if (!response) return {};
    ipp_attribute_t* message = ippFindAttribute(response.get(), "printer-state-message", IPP_TAG_TEXT);
    // Only a text-tagged attribute is read, and only its first value.
    const char* text = message ? ippGetString(message, 0, nullptr) : nullptr;
    return text ? QString::fromUtf8(text).trimmed() : QString();
}

}  // namespace

PrinterQueueState printerQueueState(const QString& printerName) {
    PrinterQueueState state;
    const QByteArray full = printerName.toUtf8();
    // An empty name leaves the state unknown.
    if (full.isEmpty()) return state;
    // The name is split at its first slash: "office/duplex" gives queue "office" and instance
    // "duplex", while "office" gives no instance.
    const qsizetype slash = full.indexOf('/');
    const QByteArray queue = slash < 0 ? full : full.left(slash);
    const QByteArray instance = slash < 0 ? QByteArray() : full.mid(slash + 1);
    std::unique_ptr<cups_dest_t, DestDeleter> dest(
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.constData(), instance.isEmpty() ? nullptr : instance.constData()));
    if (!dest) return state;
    state.known = true;
    const char* accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    // A missing option counts as accepting; only the exact word "false" means refusing.
    state.accepting = !accepting || qstrcmp(accepting, "false") != 0;
    state.reasons = QString::fromUtf8(cupsGetOption("printer-state-reasons", dest->num_options, dest->options));
    // The extra request is made only for a refusing queue, the only case that shows a message.
    if (!state.accepting) state.message = stateMessage(queue);
    return state;
}

QString printerRefusal(const PrinterQueueState& state) {
    if (!state.known || state.accepting) return {};
    QString why = state.message;
    if (why.isEmpty()) {
        // Reasons "paused, none," become "paused", so the result is "it is not accepting jobs
        // (paused)".
        QStringList reasons = state.reasons.split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (QString& r : reasons) r = r.trimmed();
        reasons.removeAll(QStringLiteral("none"));
        reasons.removeAll(QString());
        why = reasons.join(QStringLiteral(", "));
    }
    return why.isEmpty() ? QStringLiteral("it is not accepting jobs") : QStringLiteral("it is not accepting jobs (%1)").arg(why);
}

QString printJobRefusal(const QString& printerName) {
    // Status codes up to IPP_STATUS_OK_EVENTS_COMPLETE are the successful ones, meaning the job
    // was taken.
    if (cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE) return {};
    // The error text must be read here, before printerQueueState makes requests of its own that
    // replace the thread's last error.
    QString answer = QString::fromUtf8(cupsLastErrorString()).trimmed();
    while (answer.endsWith(QLatin1Char('.'))) answer.chop(1);  // it ends the sentence it goes into
    // Asked now, the queue itself may say why in its administrator's words.
    const QString refusal = printerRefusal(printerQueueState(printerName));
    if (!refusal.isEmpty()) return refusal;
    return answer.isEmpty() ? QStringLiteral("the print system refused the job") : QStringLiteral("the print system refused the job: %1").arg(answer);
}

}  // namespace ostrelin

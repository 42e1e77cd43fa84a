/*
 * Writes tasks as VTODO components of a single VCALENDAR, and reads them back, using libical.
 * IcsTaskWriter takes begin once, write for each task and end once; begin fixes the DTSTAMP shared
 * by every task. Fields iCalendar has no property for, and codes its PRIORITY and STATUS cannot
 * carry, travel in X-OSTRELIN-* properties, which the reader prefers over the standard ones.
 * readIcsTasks scans the file line by line, collects each VTODO's lines and hands them to
 * VtodoReader. VtodoReader parses them with libical, converts them to a TaskRecord and passes it,
 * with its problems, to TaskImport.
 */
#include "data/ics_exchange.h"

#include "data/codes.h"
#include "data/dates.h"
#include "data/exchange_fields.h"
#include "data/task_import.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QIODevice>
#include <QStringDecoder>
#include <libical/ical.h>
#include <cstring>

namespace ostrelin {
namespace {

const char* const kProductId = "-//Ostrelin//Ostrelin task manager//EN";

// libical writes no year above 9997 from its time structure, so dates go
// in as text, which it reads and writes whole.
void addDate(icalcomponent* c, icalproperty_kind kind, qint32 day, bool utcNoon) {
    if (day == 0) return;
    const CalendarDate d = calendarDate(day);
    char text[24];
    std::snprintf(text, sizeof text, utcNoon ? "%04d%02u%02uT120000Z" : "%04d%02u%02u", d.year, d.month, d.day);
    icalvalue* value = icalvalue_new_from_string(utcNoon ? ICAL_DATETIME_VALUE : ICAL_DATE_VALUE, text);
    if (!value) return;
    icalproperty* p = icalproperty_new(kind);
    icalproperty_set_value(p, value);
    icalcomponent_add_property(c, p);
}

// X- values are kept as libical reads them back: line breaks and
// backslashes escaped, commas and semicolons whole.
void addX(icalcomponent* c, const char* name, const QString& value) {
    if (value.isEmpty()) return;
    icalproperty* p = icalproperty_new_x(value.toUtf8().constData());
    icalproperty_set_x_name(p, name);
    icalcomponent_add_property(c, p);
}

// Maps the three named priorities onto iCalendar's 1 to 9 scale; 0 means no mapping, and write()
// then sends the code as X-OSTRELIN-PRIORITY. The reader's ranges (1–4 High, 6–9 Low) bring 1, 5
// and 9 back to the same priorities.
int icalPriority(int priority) {
    switch (priority) {
    case High: return 1;
    case Medium: return 5;
    case Low: return 9;
    }
    return 0;
}

// Active and every other unlisted code become IN-PROCESS; write() adds X-OSTRELIN-STATUS for codes
// beyond the four the reader maps back.
icalproperty_status icalStatus(int status) {
    switch (status) {
    case Pending: return ICAL_STATUS_NEEDSACTION;
    case Completed: return ICAL_STATUS_COMPLETED;
    case Cancelled: return ICAL_STATUS_CANCELLED;
    }
    return ICAL_STATUS_INPROCESS;
}

// Readers drop the blanks at the end of a line, and so at the end of the
// notes, which the store keeps: they are written as letters, s for a space
// and t for a tab, and put back when read.
QString trailingBlanksCode(const QString& text) {
    // Walks back from the end while the characters are blanks, e.g. "note \t " gives "sts". The
    // result is empty when the notes end without a blank, so addX then writes nothing.
    QString code;
    for (qsizetype i = text.size() - 1; i >= 0 && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')); --i)
        code.prepend(text[i] == QLatin1Char(' ') ? QLatin1Char('s') : QLatin1Char('t'));
    return code;
}

QString trailingBlanks(const QString& code) {
    // The inverse code: t gives a tab, and any other letter gives a space.
    QString blanks;
    for (const QChar c : code) blanks += c == QLatin1Char('t') ? QLatin1Char('\t') : QLatin1Char(' ');
    return blanks;
}

// The UID is the position, a dash, the first 16 hex digits of a SHA-1, then @ostrelin. The hash
// covers the texts, each ended by a NUL byte so that "ab","c" differs from "a","bc", and the
// numbers widened to qint64 in the machine's byte order. The same task at the same position gives
// the same UID on each export.
QByteArray uidOf(const TaskRecord& t, qint64 position) {
    QCryptographicHash digest(QCryptographicHash::Sha1);
    for (const QString& s : {t.TaskDescription, t.Category, t.Company, t.EstimatedWorkTime, t.ActualWorkTime, t.WaitingOn, t.Owner, t.Notes}) {
        digest.addData(s.toUtf8());
        digest.addData(QByteArrayView("\0", 1));
    }
    const qint64 numbers[] = {t.Priority, t.StartDate, t.DueDate, t.CloseDate, t.Status, t.PercentComplete, t.EnterDate};
    digest.addData(QByteArrayView(reinterpret_cast<const char*>(numbers), sizeof numbers));
    return QByteArray::number(position) + '-' + digest.result().toHex().left(16) + "@ostrelin";
}

// --- reading ---------------------------------------------------------------

QString textOf(const char* utf8, bool& bad) {
    // A null pointer gives an empty text. Invalid UTF-8 sets bad, which is never cleared here, and
    // the decoded text is still returned.
    if (!utf8) return {};
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(QByteArrayView(utf8, qsizetype(std::strlen(utf8))));
    if (decoder.hasError()) bad = true;
    return text;
}

// The day of a date or date-time property as written (a UTC time: its UTC day).
std::optional<qint32> dayOf(icalproperty* p, const char* name, QStringList& problems) {
    // A missing property gives 0 (no date), unlike nullopt for a date that is not valid, which
    // also adds a problem.
    if (!p) return 0;
    const icaltimetype t = icalvalue_get_datetimedate(icalproperty_get_value(p));
    if (const auto day = dayNumberIfValid(t.year, unsigned(t.month), unsigned(t.day))) return *day;
    problems << QStringLiteral("%1 \"%2\" is not a date from 1801-01-01 to 9999-12-31")
                    .arg(QLatin1String(name), QString::fromUtf8(icalproperty_get_value_as_string(p)));
    return std::nullopt;
}

// One reader serves the whole import and is reused for each VTODO.
class VtodoReader {
public:
    explicit VtodoReader(TaskImport& into) : into_(into) {}

    // Returns what TaskImport::add returns, and readIcsTasks stops reading on false. A VTODO that
    // libical cannot parse is still reported, as an empty task with one problem.
    bool read(qint64 line, const QByteArray& text) {
        icalcomponent* c = icalparser_parse_string(text.constData());
        if (!c) return into_.add(line, {}, {QStringLiteral("the VTODO cannot be read")});
        TaskRecord task;
        QStringList problems;
        convert(c, task, problems);
        icalcomponent_free(c);
        return into_.add(line, task, problems);
    }

private:
    // X names are upper-cased, so lookups ignore letter case, and a repeated X name keeps its last
    // value. Several CATEGORIES properties are joined with commas.
    void convert(icalcomponent* c, TaskRecord& t, QStringList& problems) {
        bool badText = false;
        QMap<QByteArray, QString> x;  // X-OSTRELIN-* values by name
        QStringList categories;
        for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p;
             p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
            switch (icalproperty_isa(p)) {
            case ICAL_XLICERROR_PROPERTY: {
                // A property written without a value is an empty field, not a fault.
                const QString error = textOf(icalproperty_get_xlicerror(p), badText);
                if (!error.startsWith(QLatin1String("No value for"))) problems << error;
                break;
            }
            case ICAL_X_PROPERTY:
                if (const char* name = icalproperty_get_x_name(p)) x.insert(QByteArray(name).toUpper(), textOf(icalproperty_get_x(p), badText));
                break;
            case ICAL_SUMMARY_PROPERTY: t.TaskDescription = textOf(icalproperty_get_summary(p), badText); break;
            case ICAL_DESCRIPTION_PROPERTY: t.Notes = textOf(icalproperty_get_description(p), badText); break;
            case ICAL_CATEGORIES_PROPERTY: categories << textOf(icalproperty_get_categories(p), badText); break;
            default: break;
            }
        }
        if (badText) problems << QStringLiteral("a text is not UTF-8");
        // write() adds X-OSTRELIN-CATEGORY only for a category holding a comma; any other category
        // comes back from CATEGORIES alone.
        t.Category = x.contains("X-OSTRELIN-CATEGORY") ? x.value("X-OSTRELIN-CATEGORY") : categories.join(QLatin1Char(','));
        // The parser may or may not have kept a blank at the very end: the letters say what was there.
        if (x.contains("X-OSTRELIN-NOTES-END")) {
            while (t.Notes.endsWith(QLatin1Char(' ')) || t.Notes.endsWith(QLatin1Char('\t'))) t.Notes.chop(1);
            t.Notes += trailingBlanks(x.value("X-OSTRELIN-NOTES-END"));
        }
        t.Company = x.value("X-OSTRELIN-COMPANY");
        t.Owner = x.value("X-OSTRELIN-OWNER");
        t.EstimatedWorkTime = x.value("X-OSTRELIN-ESTIMATED-WORK-TIME");
        t.ActualWorkTime = x.value("X-OSTRELIN-ACTUAL-WORK-TIME");
        t.WaitingOn = x.value("X-OSTRELIN-WAITING-ON");

        // Without X-OSTRELIN-PRIORITY, PRIORITY 1–4 gives High and 6–9 gives Low, while 0, 5 or no
        // PRIORITY leave Medium.
        t.Priority = Medium;
        if (x.contains("X-OSTRELIN-PRIORITY")) {
            const auto p = parsePriority(x.value("X-OSTRELIN-PRIORITY"));
            if (p) t.Priority = *p;
            else problems << QStringLiteral("X-OSTRELIN-PRIORITY \"%1\" is not High, Medium or Low").arg(x.value("X-OSTRELIN-PRIORITY"));
        } else if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_PRIORITY_PROPERTY)) {
            const int n = icalproperty_get_priority(p);
            if (n >= 1 && n <= 4) t.Priority = High;
            else if (n >= 6 && n <= 9) t.Priority = Low;
        }

        // With neither X-OSTRELIN-STATUS nor STATUS the task is Pending; a STATUS value that is
        // not for tasks is reported and leaves Pending.
        t.Status = Pending;
        if (x.contains("X-OSTRELIN-STATUS")) {
            const auto s = parseStatus(x.value("X-OSTRELIN-STATUS"));
            if (s) t.Status = *s;
            else problems << QStringLiteral("X-OSTRELIN-STATUS \"%1\" is not a status of a task").arg(x.value("X-OSTRELIN-STATUS"));
        } else if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_STATUS_PROPERTY)) {
            switch (icalproperty_get_status(p)) {
            case ICAL_STATUS_NEEDSACTION: t.Status = Pending; break;
            case ICAL_STATUS_INPROCESS: t.Status = Active; break;
            case ICAL_STATUS_COMPLETED: t.Status = Completed; break;
            case ICAL_STATUS_CANCELLED: t.Status = Cancelled; break;
            default:
                problems << QStringLiteral("STATUS \"%1\" is not a status of a task").arg(QString::fromUtf8(icalproperty_get_value_as_string(p)));
            }
        }
        // Without PERCENT-COMPLETE the record keeps its default.
        if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_PERCENTCOMPLETE_PROPERTY)) {
            const int n = icalproperty_get_percentcomplete(p);
            if (n >= 0 && n <= 100) t.PercentComplete = quint8(n);
            else problems << QStringLiteral("PERCENT-COMPLETE %1 is not from 0 to 100").arg(n);
        }
        // A bad date leaves the field as it was and adds a problem through dayOf.
        const auto date = [&](icalproperty_kind kind, const char* name, qint32& to) {
            if (const auto d = dayOf(icalcomponent_get_first_property(c, kind), name, problems)) to = *d;
        };
        date(ICAL_DTSTART_PROPERTY, "DTSTART", t.StartDate);
        date(ICAL_DUE_PROPERTY, "DUE", t.DueDate);
        date(ICAL_COMPLETED_PROPERTY, "COMPLETED", t.CloseDate);
        date(ICAL_CREATED_PROPERTY, "CREATED", t.EnterDate);
    }

    TaskImport& into_;
};

// The prefix is compared ignoring case, and at least one byte must follow it, so a bare "BEGIN:"
// is not a begin line.
bool beginsWith(const QByteArray& line, const char* what) {
    const qsizetype n = qsizetype(std::strlen(what));
    return line.size() > n && qstrnicmp(line.constData(), what, uint(n)) == 0;
}

}  // namespace

void IcsTaskWriter::begin(ExportSink& out) {
    // Taken once per export, so every task written shares the same DTSTAMP.
    stamp_ = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
    out.buffer().append("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:").append(kProductId).append("\r\n");
}

void IcsTaskWriter::write(ExportSink& out, const TaskRecord& t, qint64 position) {
    icalcomponent* c = icalcomponent_new_vtodo();
    icalcomponent_add_property(c, icalproperty_new_uid(uidOf(t, position).constData()));
    icalproperty* stamp = icalproperty_new(ICAL_DTSTAMP_PROPERTY);
    icalproperty_set_value(stamp, icalvalue_new_from_string(ICAL_DATETIME_VALUE, stamp_.constData()));
    icalcomponent_add_property(c, stamp);
    // libical reads a property without a value as an error: empty fields are left out.
    if (!t.TaskDescription.isEmpty()) icalcomponent_add_property(c, icalproperty_new_summary(t.TaskDescription.toUtf8().constData()));
    if (!t.Notes.isEmpty()) icalcomponent_add_property(c, icalproperty_new_description(t.Notes.toUtf8().constData()));
    // Records the trailing blanks of the notes; nothing is written when there are none.
    addX(c, "X-OSTRELIN-NOTES-END", trailingBlanksCode(t.Notes));
    if (!t.Category.isEmpty()) {
        icalcomponent_add_property(c, icalproperty_new_categories(t.Category.toUtf8().constData()));
        if (t.Category.contains(QLatin1Char(','))) addX(c, "X-OSTRELIN-CATEGORY", t.Category);
    }
    if (const int p = icalPriority(t.Priority)) icalcomponent_add_property(c, icalproperty_new_priority(p));
    else addX(c, "X-OSTRELIN-PRIORITY", QString::number(t.Priority));
    icalcomponent_add_property(c, icalproperty_new_status(icalStatus(t.Status)));
    // Active goes out as IN-PROCESS and reads back as Active, so only the other codes need the X
    // property.
    if (t.Status != Pending && t.Status != Active && t.Status != Completed && t.Status != Cancelled)
        addX(c, "X-OSTRELIN-STATUS", statusExchangeText(t.Status));
    addDate(c, ICAL_DTSTART_PROPERTY, t.StartDate, false);
    addDate(c, ICAL_DUE_PROPERTY, t.DueDate, false);
    // Close and enter dates are written at noon UTC, and dayOf takes the UTC day, so the day read
    // back is the day written.
    addDate(c, ICAL_COMPLETED_PROPERTY, t.CloseDate, true);
    addDate(c, ICAL_CREATED_PROPERTY, t.EnterDate, true);
    icalcomponent_add_property(c, icalproperty_new_percentcomplete(t.PercentComplete));
    addX(c, "X-OSTRELIN-COMPANY", t.Company);
    addX(c, "X-OSTRELIN-OWNER", t.Owner);
    addX(c, "X-OSTRELIN-ESTIMATED-WORK-TIME", t.EstimatedWorkTime);
    addX(c, "X-OSTRELIN-ACTUAL-WORK-TIME", t.ActualWorkTime);
    addX(c, "X-OSTRELIN-WAITING-ON", t.WaitingOn);
    // The _r form returns a buffer the caller owns, hence icalmemory_free_buffer after the copy.
    char* text = icalcomponent_as_ical_string_r(c);
    out.buffer().append(text);
    icalmemory_free_buffer(text);
    icalcomponent_free(c);
}

void IcsTaskWriter::end(ExportSink& out) { out.buffer().append("END:VCALENDAR\r\n"); }

// Returns an empty string on success or when TaskImport stops, and otherwise a message naming the
// line of a fault in the structure. Depth 1 is inside VCALENDAR. A component begun there that is
// not a VTODO is passed to skipComponent by name when it ends. Folded lines (a leading blank)
// continue the previous property and are never taken as BEGIN or END. A VTODO's lines, nested
// components included, are kept with CRLF endings and parsed together.
QString readIcsTasks(QIODevice& file, TaskImport& into) {
    VtodoReader reader(into);
    qint64 lineNumber = 0;
    int depth = 0;         // 0 outside a calendar, 1 in one, more inside its components
    bool inTask = false;   // collecting a VTODO
    qint64 taskLine = 0;
    QByteArray task;
    QByteArray skipping;   // the component being passed over
    bool sawCalendar = false;
    for (;;) {
        QByteArray line = file.readLine();
        // A blank line still holds its line break, so only an empty read at the end of the device
        // ends the loop.
        if (line.isEmpty() && file.atEnd()) break;
        into.readBytes(line.size());
        ++lineNumber;
        // A byte order mark before the first line is dropped.
        if (lineNumber == 1 && line.startsWith("\xEF\xBB\xBF")) line.remove(0, 3);
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        const bool folded = line.startsWith(' ') || line.startsWith('\t');
        if (!folded && beginsWith(line, "BEGIN:")) {
            const QByteArray name = line.mid(6).trimmed().toUpper();
            if (depth == 0) {
                if (name != "VCALENDAR") {
                    // A stray component before any calendar means the file is not iCalendar; after
                    // one it is a component outside a calendar.
                    if (!sawCalendar) return QStringLiteral("line %1: the file is not an iCalendar file (BEGIN:VCALENDAR expected)").arg(lineNumber);
                    return QStringLiteral("line %1: BEGIN:%2 outside a calendar").arg(lineNumber).arg(QString::fromUtf8(name));
                }
                sawCalendar = true;
            } else if (depth == 1) {
                if (name == "VTODO") {
                    inTask = true;
                    taskLine = lineNumber;
                    task.clear();
                } else {
                    skipping = name;
                }
            }
            ++depth;
        } else if (!folded && beginsWith(line, "END:")) {
            if (depth == 0) return QStringLiteral("line %1: END without BEGIN").arg(lineNumber);
            --depth;
            // The END of the VTODO itself: its line is appended here, and continue skips the
            // shared append below so it is not added twice. An END nested inside the VTODO leaves
            // depth above 1 and falls through.
            if (depth == 1 && inTask) {
                inTask = false;
                task.append(line).append("\r\n");
                // A false from add ends the read without a message.
                if (!reader.read(taskLine, task)) return {};
                continue;
            }
            if (depth == 1 && !skipping.isEmpty()) {
                into.skipComponent(QString::fromUtf8(skipping));
                skipping.clear();
            }
        } else if (depth == 0 && !line.trimmed().isEmpty()) {
            return QStringLiteral("line %1: the file is not an iCalendar file (BEGIN:VCALENDAR expected)").arg(lineNumber);
        }
        // This also appends the BEGIN:VTODO line, since inTask was just set.
        if (inTask) task.append(line).append("\r\n");
        if (into.stopped()) return {};
    }
    // A missing END is reported as VTODO while a task is still being collected, and as VCALENDAR
    // otherwise.
    if (depth != 0) return QStringLiteral("the file ends inside a component (END:%1 missing)").arg(inTask ? QStringLiteral("VTODO") : QStringLiteral("VCALENDAR"));
    return {};
}

}  // namespace ostrelin

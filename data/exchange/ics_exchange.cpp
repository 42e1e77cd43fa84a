#include "data/exchange/ics_exchange.h"

#include "data/core/codes.h"
#include "data/core/dates.h"
#include "data/exchange/exchange_fields.h"
#include "data/exchange/task_import.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QIODevice>
#include <QFileDevice>
#include <libical/ical.h>
#include <cstring>

namespace ostrelin {
namespace {

const char* const kProductId = "-//Ostrelin//Ostrelin task manager//EN";

// A content line, folded as the standard asks: at most 75 octets a line,
// each further one starting with a blank, never inside a character.
void appendLine(QByteArray& out, QByteArrayView head, QByteArrayView value) {
    const qsizetype whole = head.size() + 1 + value.size();
    if (whole <= 75) {
        out.append(head).append(':').append(value).append("\r\n");
        return;
    }
    QByteArray line;
    line.reserve(whole);
    line.append(head).append(':').append(value);
    qsizetype from = 0, room = 75;
    while (line.size() - from > room) {
        qsizetype cut = from + room;
        while (cut > from && (uchar(line[cut]) & 0xC0) == 0x80) --cut;  // not inside a UTF-8 sequence
        out.append(QByteArrayView(line).sliced(from, cut - from)).append("\r\n ");
        from = cut;
        room = 74;
    }
    out.append(QByteArrayView(line).sliced(from)).append("\r\n");
}

// A value as iCalendar text: backslashes and line breaks escaped, and in a
// TEXT value commas and semicolons too (a list's or an X- property's keep
// them, as the reader takes them).
QByteArray escaped(QStringView text, bool separators) {
    QByteArray out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size() + 8);
    for (const char c : utf8) {
        if (c == '\\' || (separators && (c == ',' || c == ';'))) out.append('\\').append(c);
        else if (c == '\n') out.append("\\n");
        else out.append(c);
    }
    return out;
}

void addDate(QByteArray& out, const char* name, qint32 day, bool utcNoon) {
    if (day == 0) return;
    const CalendarDate d = calendarDate(day);
    char text[48];
    // The standard allows only a date with a time in COMPLETED and CREATED.
    const int n = utcNoon ? std::snprintf(text, sizeof text, "%s:%04d%02u%02uT120000Z", name, d.year, d.month, d.day)
                          : std::snprintf(text, sizeof text, "%s;VALUE=DATE:%04d%02u%02u", name, d.year, d.month, d.day);
    out.append(text, n).append("\r\n");
}

// Whether libical gives `text` back as it was. iCalendar text carries no
// control character but the tab and the line break (a CR before the line
// break is lost, libical drops a form feed and passes the others on as they
// are, which a terminal showing the file obeys), and libical takes off the
// blanks at either end of a value. A NUL would end the text early.
bool survivesAsText(QStringView text) {
    if (text.isEmpty()) return true;
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    if (blank(text.front()) || blank(text.back())) return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\n' && u != u'\t') || u == 0x7F) return false;
    }
    return true;
}

// What other programs are shown of a text that does not survive: line
// breaks without their CR, other control characters as blanks, no blanks
// at either end. The exact text goes beside it (addX).
QString shownText(QStringView text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u == u'\r' && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) continue;
        shown += (u < 0x20 && u != u'\n' && u != u'\t') || u == 0x7F ? QLatin1Char(' ') : text[i];
    }
    qsizetype from = 0, to = shown.size();
    while (from < to && (shown[from] == QLatin1Char(' ') || shown[from] == QLatin1Char('\t'))) ++from;
    while (to > from && (shown[to - 1] == QLatin1Char(' ') || shown[to - 1] == QLatin1Char('\t'))) --to;
    return shown.mid(from, to - from);
}

// X- values are kept as libical reads them back (line breaks and
// backslashes escaped, commas and semicolons whole) when the text survives
// that; otherwise its UTF-8 goes in base64, marked ENCODING=BASE64.
void addX(QByteArray& out, const char* name, const QString& value) {
    if (value.isEmpty()) return;
    if (survivesAsText(value)) appendLine(out, name, escaped(value, false));
    else appendLine(out, QByteArray(name) + ";ENCODING=BASE64", value.toUtf8().toBase64());
}

// A field with a standard property (SUMMARY, DESCRIPTION): the text, or
// what can be shown of it, there; when that is not the text itself, the
// text exactly in `exactName` too.
void addText(QByteArray& out, const char* name, const char* exactName, const QString& text) {
    if (text.isEmpty()) return;
    const bool survives = survivesAsText(text);
    const QString shown = survives ? text : shownText(text);
    if (!shown.isEmpty()) appendLine(out, name, escaped(shown, true));
    if (!survives) addX(out, exactName, text);
}

// A text field no standard property holds: it travels in one of ours.
bool isOwnProperty(const TaskField& f) { return f.isText() && qstrncmp(f.ical, "X-", 2) == 0; }

int icalPriority(int priority) {
    switch (priority) {
    case High: return 1;
    case Medium: return 5;
    case Low: return 9;
    }
    return 0;
}

const char* icalStatus(int status) {
    switch (status) {
    case Pending: return "NEEDS-ACTION";
    case Completed: return "COMPLETED";
    case Cancelled: return "CANCELLED";
    }
    return "IN-PROCESS";
}

// Files written before X-OSTRELIN-NOTES carry the blanks that end the
// notes as letters, s for a space and t for a tab.
QString trailingBlanks(const QString& code) {
    QString blanks;
    for (const QChar c : code) blanks += c == QLatin1Char('t') ? QLatin1Char('\t') : QLatin1Char(' ');
    return blanks;
}

// The task's Uid; a task read from an older file that has none is named by
// its place and a digest of its fields.
QByteArray uidOf(const TaskRecord& t, qint64 position) {
    if (!t.identity.uid.isEmpty()) return t.identity.uid.toLatin1();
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

// The text of a property, or nothing when it is not UTF-8 (a file saved
// in Latin-1 would otherwise lose its accented letters without a word).
std::optional<QString> textOf(const char* utf8) {
    if (!utf8) return QString();
    return utf8Text(QByteArrayView(utf8, qsizetype(std::strlen(utf8))));
}

// An X- property's text: as written, or decoded when it is marked ENCODING=BASE64.
std::optional<QString> xTextOf(icalproperty* p) {
    const char* value = icalproperty_get_x(p);
    icalparameter* encoding = icalproperty_get_first_parameter(p, ICAL_ENCODING_PARAMETER);
    if (!value || !encoding || icalparameter_get_encoding(encoding) != ICAL_ENCODING_BASE64) return textOf(value);
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray(value), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return utf8Text(*decoded);
}

// The day of a date or date-time property as written (a UTC time: its UTC day).
std::optional<qint32> dayOf(icalproperty* p, const char* name, QStringList& problems) {
    if (!p) return 0;
    const icaltimetype t = icalvalue_get_datetimedate(icalproperty_get_value(p));
    if (const auto day = dayNumberIfValid(t.year, unsigned(t.month), unsigned(t.day))) return *day;
    problems << QStringLiteral("%1 \"%2\" is not a date from 1801-01-01 to 9999-12-31")
                    .arg(QLatin1String(name), QString::fromUtf8(icalproperty_get_value_as_string(p)));
    return std::nullopt;
}

class VtodoReader {
public:
    explicit VtodoReader(TaskImport& into) : into_(into) {}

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
    void convert(icalcomponent* c, TaskRecord& t, QStringList& problems) {
        QStringList unreadable;  // properties whose text is not UTF-8 (or not base64)
        const auto text = [&](std::optional<QString> read, const QString& name) {
            if (!read) unreadable << name;
            return read.value_or(QString());
        };
        QMap<QByteArray, QString> x;  // X-OSTRELIN-* values by name
        QStringList categories;
        for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p;
             p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
            switch (icalproperty_isa(p)) {
            case ICAL_XLICERROR_PROPERTY: {
                // A property written without a value is an empty field, not a fault.
                const QString error = text(textOf(icalproperty_get_xlicerror(p)), QStringLiteral("X-LIC-ERROR"));
                if (!error.startsWith(QLatin1String("No value for"))) problems << error;
                break;
            }
            case ICAL_X_PROPERTY:
                if (const char* name = icalproperty_get_x_name(p)) x.insert(QByteArray(name).toUpper(), text(xTextOf(p), QString::fromUtf8(name)));
                break;
            case ICAL_SUMMARY_PROPERTY: t.TaskDescription = text(textOf(icalproperty_get_summary(p)), QStringLiteral("SUMMARY")); break;
            case ICAL_DESCRIPTION_PROPERTY: t.Notes = text(textOf(icalproperty_get_description(p)), QStringLiteral("DESCRIPTION")); break;
            case ICAL_CATEGORIES_PROPERTY: categories << text(textOf(icalproperty_get_categories(p)), QStringLiteral("CATEGORIES")); break;
            case ICAL_UID_PROPERTY:
                // Our own tasks carry a UUID: importing them again updates
                // them. Any other UID (another program's) adds a new task.
                if (const auto uid = parseUid(text(textOf(icalproperty_get_uid(p)), QStringLiteral("UID")))) t.identity.uid = *uid;
                break;
            default: break;
            }
        }
        unreadable.removeDuplicates();
        for (const QString& name : unreadable) problems << QStringLiteral("the text of %1 is not UTF-8").arg(name);
        // The exact copies, where the standard properties could not hold the text, win.
        if (x.contains("X-OSTRELIN-SUMMARY")) t.TaskDescription = x.value("X-OSTRELIN-SUMMARY");
        t.Category = x.contains("X-OSTRELIN-CATEGORY") ? x.value("X-OSTRELIN-CATEGORY") : categories.join(QLatin1Char(','));
        if (x.contains("X-OSTRELIN-NOTES")) {
            t.Notes = x.value("X-OSTRELIN-NOTES");
        } else if (x.contains("X-OSTRELIN-NOTES-END")) {
            // The parser may or may not have kept a blank at the very end: the letters say what was there.
            while (t.Notes.endsWith(QLatin1Char(' ')) || t.Notes.endsWith(QLatin1Char('\t'))) t.Notes.chop(1);
            t.Notes += trailingBlanks(x.value("X-OSTRELIN-NOTES-END"));
        }
        for (const TaskField& f : taskFields())
            if (isOwnProperty(f)) f.setValue(t, x.value(QByteArray(f.ical)));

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
        if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_PERCENTCOMPLETE_PROPERTY)) {
            const int n = icalproperty_get_percentcomplete(p);
            if (n >= 0 && n <= 100) t.PercentComplete = quint8(n);
            else problems << QStringLiteral("PERCENT-COMPLETE %1 is not from 0 to 100").arg(n);
        }
        const auto date = [&](icalproperty_kind kind, const char* name, qint32& to) {
            if (const auto d = dayOf(icalcomponent_get_first_property(c, kind), name, problems)) to = *d;
        };
        for (const TaskField& f : taskFields())
            if (f.form == TaskField::Form::Date) {
                qint32 day = 0;
                date(icalproperty_string_to_kind(f.ical), f.ical, day);
                f.setValue(t, qint64(day));
            }
    }

    TaskImport& into_;
};

// The longest iCalendar line (unfolded) that can hold a field of a task:
// the longest field in base64 (4 bytes for every 3), with the property's
// name and parameters. A longer line makes its VTODO a problem and is never
// held in memory whole.
constexpr qsizetype kLongestLineBytes = kLongestFieldBytes / 3 * 4 + 1024;
// A VTODO larger than this (all its lines, alarms and the like included)
// is skipped rather than collected: a task's fields take a fraction of it.
constexpr qsizetype kLargestTaskBytes = 8 * kLongestLineBytes;

bool beginsWith(const QByteArray& line, const char* what) {
    const qsizetype n = qsizetype(std::strlen(what));
    return line.size() > n && qstrnicmp(line.constData(), what, uint(n)) == 0;
}

}  // namespace

void IcsTaskWriter::begin(ExportSink& out) {
    stamp_ = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
    out.buffer().append("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:").append(kProductId).append("\r\n");
}

// Each VTODO is written as text, property by property, in the form libical
// writes and reads back (the tests read every kind of value back through it).
void IcsTaskWriter::write(ExportSink& sink, const TaskRecord& t, qint64 position) {
    QByteArray& out = sink.buffer();
    out.append("BEGIN:VTODO\r\n");
    appendLine(out, "UID", escaped(QString::fromLatin1(uidOf(t, position)), true));
    out.append("DTSTAMP:").append(stamp_).append("\r\n");
    // libical reads a property without a value as an error: empty fields are left out.
    addText(out, "SUMMARY", "X-OSTRELIN-SUMMARY", t.TaskDescription);
    addText(out, "DESCRIPTION", "X-OSTRELIN-NOTES", t.Notes);
    if (!t.Category.isEmpty()) {
        const QString shown = shownText(t.Category);
        if (!shown.isEmpty()) appendLine(out, "CATEGORIES", escaped(shown, false));
        if (shown != t.Category || t.Category.contains(QLatin1Char(','))) addX(out, "X-OSTRELIN-CATEGORY", t.Category);
    }
    if (const int p = icalPriority(t.Priority)) out.append("PRIORITY:").append(QByteArray::number(p)).append("\r\n");
    else addX(out, "X-OSTRELIN-PRIORITY", QString::number(t.Priority));
    out.append("STATUS:").append(icalStatus(t.Status)).append("\r\n");
    if (t.Status != Pending && t.Status != Active && t.Status != Completed && t.Status != Cancelled)
        addX(out, "X-OSTRELIN-STATUS", statusExchangeText(t.Status));
    for (const TaskField& f : taskFields())
        if (f.form == TaskField::Form::Date)
            addDate(out, f.ical, qint32(f.number(t)), !qstrcmp(f.ical, "COMPLETED") || !qstrcmp(f.ical, "CREATED"));
    out.append("PERCENT-COMPLETE:").append(QByteArray::number(t.PercentComplete)).append("\r\n");
    for (const TaskField& f : taskFields())
        if (isOwnProperty(f)) addX(out, f.ical, f.text(t));
    out.append("END:VTODO\r\n");
}

void IcsTaskWriter::end(ExportSink& out) { out.buffer().append("END:VCALENDAR\r\n"); }

namespace {

// A line of at most `limit` bytes (the rest of a longer one stays for the
// next read), read through a buffer kept between calls: asking the device
// for a QByteArray of that size would allocate (and map) it for every line.
QByteArray readLineUpTo(QIODevice& file, QByteArray& buffer, qsizetype limit) {
    if (buffer.size() < limit + 1) buffer.resize(limit + 1);
    const qint64 n = file.readLine(buffer.data(), limit + 1);
    return n > 0 ? QByteArray(buffer.constData(), n) : QByteArray();
}

}  // namespace

Status readIcsTasks(QIODevice& file, TaskImport& into) {
    VtodoReader reader(into);
    QByteArray readBuffer;
    qint64 lineNumber = 0;
    int depth = 0;         // 0 outside a calendar, 1 in one, more inside its components
    bool inTask = false;   // collecting a VTODO
    qint64 taskLine = 0;
    QByteArray task;
    QString taskProblem;   // why the VTODO being collected is skipped without being parsed
    qsizetype propertyBytes = 0;  // of the (unfolded) line being read
    QByteArray skipping;   // the component being passed over
    bool sawCalendar = false;
    for (;;) {
        // At most a line's worth is held: the rest of a longer line is read and let go.
        QByteArray line = readLineUpTo(file, readBuffer, kLongestLineBytes + 2);
        if (line.isEmpty()) break;
        into.readBytes(line.size());
        bool cut = false;
        while (!line.endsWith('\n') && !file.atEnd()) {
            const QByteArray rest = readLineUpTo(file, readBuffer, kLongestLineBytes);
            if (rest.isEmpty()) break;
            into.readBytes(rest.size());
            cut = true;
            if (rest.endsWith('\n') || into.stopped()) break;
        }
        ++lineNumber;
        if (lineNumber == 1 && line.startsWith("\xEF\xBB\xBF")) line.remove(0, 3);
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        const bool folded = line.startsWith(' ') || line.startsWith('\t');
        propertyBytes = folded ? propertyBytes + line.size() - 1 : line.size();
        if (inTask && taskProblem.isEmpty()) {
            if (cut || propertyBytes > kLongestLineBytes)
                taskProblem = QStringLiteral("its line %1 is longer than %2 bytes, more than any field of a task takes").arg(lineNumber).arg(kLongestLineBytes);
            else if (line.contains('\0'))
                taskProblem = QStringLiteral("its line %1 holds a NUL character, which a task cannot hold").arg(lineNumber);
            else if (task.size() + line.size() > kLargestTaskBytes)
                taskProblem = QStringLiteral("it is larger than %1 bytes, more than the fields of a task take").arg(kLargestTaskBytes);
            if (!taskProblem.isEmpty()) task.clear();
        }
        if (!folded && beginsWith(line, "BEGIN:")) {
            const QByteArray name = line.mid(6).trimmed().toUpper();
            if (depth == 0) {
                if (name != "VCALENDAR") {
                    if (!sawCalendar) return Status::invalid(QStringLiteral("line %1: the file is not an iCalendar file (BEGIN:VCALENDAR expected)").arg(lineNumber));
                    return Status::invalid(QStringLiteral("line %1: BEGIN:%2 outside a calendar").arg(lineNumber).arg(QString::fromUtf8(name.left(80))));
                }
                sawCalendar = true;
            } else if (depth == 1) {
                if (name == "VTODO") {
                    inTask = true;
                    taskLine = lineNumber;
                    task.clear();
                    taskProblem.clear();
                } else {
                    skipping = name.left(80);
                }
            }
            ++depth;
        } else if (!folded && beginsWith(line, "END:")) {
            if (depth == 0) return Status::invalid(QStringLiteral("line %1: END without BEGIN").arg(lineNumber));
            --depth;
            if (depth == 1 && inTask) {
                inTask = false;
                task.append(line).append("\r\n");
                if (!taskProblem.isEmpty() ? !into.add(taskLine, {}, {taskProblem}) : !reader.read(taskLine, task)) return {};
                task.clear();
                continue;
            }
            if (depth == 1 && !skipping.isEmpty()) {
                into.skipComponent(QString::fromUtf8(skipping));
                skipping.clear();
            }
        } else if (depth == 0 && !line.trimmed().isEmpty()) {
            return Status::invalid(QStringLiteral("line %1: the file is not an iCalendar file (BEGIN:VCALENDAR expected)").arg(lineNumber));
        }
        if (inTask && taskProblem.isEmpty()) task.append(line).append("\r\n");
        if (into.stopped()) return {};
    }
    if (const auto* f = qobject_cast<QFileDevice*>(&file); f && f->error() != QFileDevice::NoError)
        return Status::io(QStringLiteral("the file cannot be read to its end: %1").arg(file.errorString()));
    if (depth != 0) return Status::invalid(QStringLiteral("the file ends inside a component (END:%1 missing)").arg(inTask ? QStringLiteral("VTODO") : QStringLiteral("VCALENDAR")));
    return {};
}

}  // namespace ostrelin

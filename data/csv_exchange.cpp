/*
 * Writes tasks as CSV rows and reads CSV files into a TaskImport through libcsv's callback parser.
 * The writer emits a header of field names, then one fully quoted row per task. The reader takes
 * the device in 1 MiB chunks, drops a leading UTF-8 byte-order mark, picks the delimiter from the
 * first line and hands libcsv one line at a time, so that it knows which line each row began on.
 * CsvRows receives the fields and row ends: the first row maps headings to columns, and each later
 * row becomes a TaskRecord given to TaskImport::add, which can stop the reading.
 */
#include "data/csv_exchange.h"

#include "data/codes.h"
#include "data/dates.h"
#include "data/exchange_fields.h"
#include "data/task_import.h"

#include <QIODevice>
#include <QStringDecoder>
#include <csv.h>
#include <cstring>
#include <vector>

namespace ostrelin {
namespace {

void appendField(QByteArray& out, const QByteArray& utf8) {
    // libcsv quotes the field and doubles its quotes: at most 2n + 2 bytes.
    const qsizetype at = out.size();
    // Example: the 3 bytes a"b get 8 bytes of room; csv_write writes "a""b" as 6 bytes, and the
    // buffer is shrunk back to those.
    out.resize(at + utf8.size() * 2 + 2);
    const size_t used = csv_write(out.data() + at, size_t(utf8.size() * 2 + 2), utf8.constData(), size_t(utf8.size()));
    out.resize(at + qsizetype(used));
}

// The order must match taskFieldNames(), since readHeader turns a heading's index in that list
// straight into a Field.
enum class Field {
    TaskDescription, Category, Company, Priority, StartDate, DueDate, CloseDate, Status,
    EstimatedWorkTime, ActualWorkTime, WaitingOn, PercentComplete, Owner, EnterDate, Notes
};

// One row's text into the task, in the column's field; false with a problem when it does not fit.
bool setField(TaskRecord& t, Field field, const QString& text, QString& problem) {
    // Writes the day number only when the text parses; otherwise it leaves the member as it was
    // and names the column in the problem.
    const auto date = [&](qint32& to, const char* name) {
        if (const auto d = parseIsoDate(text)) {
            to = *d;
            return true;
        }
        problem = QStringLiteral("%1 \"%2\" is not a date written YYYY-MM-DD from 1801-01-01 to 9999-12-31")
                      .arg(QLatin1String(name), text);
        return false;
    };
    // Text fields are taken as given, with no width check here.
    switch (field) {
    case Field::TaskDescription: t.TaskDescription = text; return true;
    case Field::Category: t.Category = text; return true;
    case Field::Company: t.Company = text; return true;
    case Field::EstimatedWorkTime: t.EstimatedWorkTime = text; return true;
    case Field::ActualWorkTime: t.ActualWorkTime = text; return true;
    case Field::WaitingOn: t.WaitingOn = text; return true;
    case Field::Owner: t.Owner = text; return true;
    case Field::Notes: t.Notes = text; return true;
    case Field::StartDate: return date(t.StartDate, "StartDate");
    case Field::DueDate: return date(t.DueDate, "DueDate");
    case Field::CloseDate: return date(t.CloseDate, "CloseDate");
    case Field::EnterDate: return date(t.EnterDate, "EnterDate");
    case Field::Priority:
        if (const auto p = parsePriority(text)) {
            t.Priority = *p;
            return true;
        }
        problem = QStringLiteral("Priority \"%1\" is not High, Medium or Low").arg(text);
        return false;
    case Field::Status:
        if (const auto s = parseStatus(text)) {
            t.Status = *s;
            return true;
        }
        problem = QStringLiteral("Status \"%1\" is not a status of a task").arg(text);
        return false;
    case Field::PercentComplete:
        if (const auto p = parsePercent(text)) {
            t.PercentComplete = *p;
            return true;
        }
        problem = QStringLiteral("PercentComplete \"%1\" is not a whole number from 0 to 100").arg(text);
        return false;
    }
    return false;
}

// The reader's state, handed to libcsv's callbacks.
class CsvRows {
public:
    explicit CsvRows(TaskImport& into) : into_(into) {}

    // Static trampolines for libcsv's C callbacks: the last argument is the CsvRows passed to
    // csv_parse and csv_fini.
    static void onField(void* data, size_t length, void* self) {
        static_cast<CsvRows*>(self)->field(static_cast<const char*>(data), length);
    }
    static void onRowEnd(int, void* self) { static_cast<CsvRows*>(self)->rowEnd(); }

    // rowLine and rowOpen are kept by feed() in readCsvTasks. stop ends all further row handling
    // once the header is bad or the import refuses a row.
    qint64 rowLine = 0;  // where the row being read began
    bool rowOpen = false;
    bool stop = false;
    QString error;

private:
    // Each field is decoded on its own by a stateless decoder: after a UTF-8 error the state is
    // reset, so the next field starts clean, and the row is marked bad.
    void field(const char* data, size_t length) {
        QString text = decoder_.decode(QByteArrayView(data, qsizetype(length)));
        if (decoder_.hasError()) {
            badText_ = true;
            decoder_.resetState();
        }
        cells_.push_back(std::move(text));
    }

    void rowEnd() {
        rowOpen = false;
        // Once stopped, rows that libcsv still ends are ignored.
        if (stop) return;
        if (!headerRead_) readHeader();
        else readTask();
        cells_.clear();
        badText_ = false;
    }

    // Headings are trimmed, lose an optional "TMS:" prefix in any case and match names in any
    // case: " tms:duedate " becomes the DueDate column. An unknown or repeated heading ends the
    // whole read with an error; a header may name fewer fields than there are.
    void readHeader() {
        headerRead_ = true;
        const QStringList names = taskFieldNames();
        for (qsizetype i = 0; i < qsizetype(cells_.size()); ++i) {
            QString name = cells_[i].trimmed();
            if (name.startsWith(QLatin1String("TMS:"), Qt::CaseInsensitive)) name.remove(0, 4);
            qsizetype found = -1;
            for (qsizetype n = 0; n < names.size(); ++n)
                if (names[n].compare(name, Qt::CaseInsensitive) == 0) found = n;
            if (found < 0) {
                error = QStringLiteral("line %1: the heading \"%2\" of column %3 is not a field of a task (the fields are %4)")
                            .arg(rowLine).arg(cells_[i]).arg(i + 1).arg(names.join(QStringLiteral(", ")));
                stop = true;
                return;
            }
            for (Field f : columns_)
                if (int(f) == found) {
                    error = QStringLiteral("line %1: the field %2 is named twice").arg(rowLine).arg(names[found]);
                    stop = true;
                    return;
                }
            columns_.push_back(Field(found));
        }
        // Fields the header leaves out take a new task's values.
        base_.Priority = Medium;
        base_.Status = Pending;
        base_.StartDate = base_.EnterDate = today();
    }

    // Cells beyond the header's columns are a problem only when one holds text, so a trailing
    // delimiter is accepted; a row shorter than the header gives its missing columns empty text.
    // Problems are collected, not fatal: add() decides, and its false ends the reading.
    void readTask() {
        TaskRecord task = base_;
        QStringList problems;
        if (badText_) problems << QStringLiteral("the row is not UTF-8 text");
        for (size_t i = columns_.size(); i < cells_.size(); ++i)
            if (!cells_[i].isEmpty()) {
                problems << QStringLiteral("the row has %1 fields, the header names %2").arg(cells_.size()).arg(columns_.size());
                break;
            }
        for (size_t i = 0; i < columns_.size(); ++i) {
            QString problem;
            if (!setField(task, columns_[i], i < cells_.size() ? cells_[i] : QString(), problem)) problems << problem;
        }
        if (!into_.add(rowLine, task, problems)) stop = true;
    }

    TaskImport& into_;
    QStringDecoder decoder_{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
    std::vector<QString> cells_;
    std::vector<Field> columns_;
    TaskRecord base_;
    bool headerRead_ = false;
    bool badText_ = false;
};

// The delimiter of a file: a semicolon when the header row has more of
// them than commas (as spreadsheets save where the comma is a decimal sign).
unsigned char delimiterOf(const QByteArray& headerLine) {
    return headerLine.count(';') > headerLine.count(',') ? ';' : ',';
}

}  // namespace

// The header's order, taskFieldNames(), is the column order that write() must follow.
void CsvTaskWriter::begin(ExportSink& out) {
    QByteArray& b = out.buffer();
    bool first = true;
    for (const QString& name : taskFieldNames()) {
        if (!first) b.append(',');
        first = false;
        appendField(b, name.toUtf8());
    }
    b.append("\r\n");
}

void CsvTaskWriter::write(ExportSink& out, const TaskRecord& t, qint64) {
    QByteArray& b = out.buffer();
    // The array's order must match the header written by begin(); the position argument is not
    // used.
    const QString fields[] = {
        t.TaskDescription, t.Category, t.Company, priorityExchangeText(t.Priority),
        isoDate(t.StartDate), isoDate(t.DueDate), isoDate(t.CloseDate), statusExchangeText(t.Status),
        t.EstimatedWorkTime, t.ActualWorkTime, t.WaitingOn, QString::number(t.PercentComplete),
        t.Owner, isoDate(t.EnterDate), t.Notes,
    };
    bool first = true;
    for (const QString& f : fields) {
        if (!first) b.append(',');
        first = false;
        appendField(b, f.toUtf8());
    }
    b.append("\r\n");
}

QString readCsvTasks(QIODevice& file, TaskImport& into) {
    csv_parser parser;
    // Strict: a stray quote is an error rather than a guess, and a quote
    // left open at the end does not swallow the rest of the file silently.
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) return QStringLiteral("the CSV reader cannot start");
    // Frees the parser on every return path below.
    struct Free {
        csv_parser* p;
        ~Free() { csv_free(p); }
    } freeParser{&parser};
    CsvRows rows(into);

    // Holds the bytes after the last line break across chunks, so that a line split between two
    // reads reaches libcsv whole.
    QByteArray pending;  // read but not yet given to the parser (a line's start)
    qint64 line = 0;     // lines given to the parser
    bool atStart = true;
    bool delimiterSet = false;
    // Each call gives libcsv one line, its '\n' included, or the file's unterminated last line,
    // and counts it. The delimiter is fixed from the first call's line.
    const auto feed = [&](const char* data, qsizetype size) {
        ++line;
        if (!delimiterSet) {
            csv_set_delim(&parser, delimiterOf(QByteArray(data, size)));
            delimiterSet = true;
        }
        // A row begins on the first line after the last row that holds more than its line break.
        if (!rows.rowOpen) {
            bool blank = true;
            for (qsizetype i = 0; i < size && blank; ++i) blank = data[i] == '\r' || data[i] == '\n';
            if (!blank) {
                rows.rowOpen = true;
                rows.rowLine = line;
            }
        }
        // csv_parse returns the bytes it consumed; fewer than given means a parse error. The error
        // is recorded only when the rows have not already stopped.
        if (csv_parse(&parser, data, size_t(size), CsvRows::onField, CsvRows::onRowEnd, &rows) != size_t(size) && !rows.stop)
            rows.error = QStringLiteral("line %1: the CSV cannot be read: %2 (a quote inside a field not doubled?)")
                             .arg(line)
                             .arg(QString::fromLatin1(csv_strerror(csv_error(&parser))));
        return rows.error.isEmpty() && !rows.stop;
    };
    for (;;) {
        const QByteArray chunk = file.read(1 << 20);
        if (chunk.isEmpty()) break;
        // Reports progress in bytes read, before any of them are parsed.
        into.readBytes(chunk.size());
        pending.append(chunk);
        // The byte-order mark is looked for once, as soon as three bytes are held.
        if (atStart && pending.size() >= 3) {
            if (pending.startsWith("\xEF\xBB\xBF")) pending.remove(0, 3);
            atStart = false;
        }
        qsizetype from = 0;
        for (;;) {
            // Lines are cut at '\n' only, so a CR LF pair reaches libcsv together, and a line
            // inside a quoted field is still fed as a line of its own.
            const char* nl = static_cast<const char*>(std::memchr(pending.constData() + from, '\n', size_t(pending.size() - from)));
            if (!nl) break;
            const qsizetype end = nl - pending.constData() + 1;
            if (!feed(pending.constData() + from, end - from)) return rows.error;
            from = end;
        }
        pending.remove(0, from);
        // An import that stopped is not an error of the file, so nothing is returned.
        if (into.stopped()) return {};
    }
    // A file shorter than three bytes never reaches the check in the loop.
    if (atStart && pending.startsWith("\xEF\xBB\xBF")) pending.remove(0, 3);
    if (!pending.isEmpty() && !feed(pending.constData(), pending.size())) return rows.error;
    // csv_fini ends the last row; with CSV_STRICT_FINI its failure means an unclosed quote,
    // reported at the line where that row began.
    if (csv_fini(&parser, CsvRows::onField, CsvRows::onRowEnd, &rows) != 0 && !rows.stop)
        return QStringLiteral("line %1: a quoted field is not closed before the end of the file").arg(rows.rowLine);
    // Empty when every row was read or the import stopped.
    return rows.error;
}

}  // namespace ostrelin

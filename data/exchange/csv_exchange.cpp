#include "data/exchange/csv_exchange.h"

#include "data/core/codes.h"
#include "data/core/dates.h"
#include "data/exchange/exchange_fields.h"
#include "data/core/task_fields.h"
#include "data/exchange/task_import.h"

#include <QIODevice>
#include <QFileDevice>
#include <algorithm>
#include <csv.h>
#include <cstring>
#include <vector>

namespace ostrelin {
namespace {

constexpr qint64 kChunkBytes = 1 << 20;      // read from the file at a time
constexpr qsizetype kPieceBytes = 64 * 1024;  // given to libcsv at a time, at most

void appendField(QByteArray& out, QByteArrayView utf8) {
    // libcsv quotes the field and doubles its quotes: at most 2n + 2 bytes.
    const qsizetype at = out.size();
    out.resize(at + utf8.size() * 2 + 2);
    const size_t used = csv_write(out.data() + at, size_t(utf8.size() * 2 + 2), utf8.constData(), size_t(utf8.size()));
    out.resize(at + qsizetype(used));
}

// A CSV column: a field of the task (its index in taskFields()), or the Uid.
using Column = int;
constexpr Column kUidColumn = kTaskFieldCount;

// One row's text into the task, in the column's field; false with a problem when it does not fit.
bool setField(TaskRecord& t, Column column, const QString& text, QString& problem) {
    if (column != kUidColumn) return readExchangeText(taskFields()[size_t(column)], t, text, problem);
    if (const auto uid = parseUid(text)) {
        t.identity.uid = *uid;
        return true;
    }
    problem = QStringLiteral("Uid \"%1\" is not a UUID").arg(text);
    return false;
}

// Spreadsheets run a cell that begins with one of these as a formula
// (=HYPERLINK(...), +cmd|...), so the writer puts an apostrophe before it,
// which they show as text; an apostrophe the text begins with is doubled,
// so that the reader knows which apostrophes to take off again.
bool startsFormula(QStringView text) {
    if (text.isEmpty()) return false;
    switch (text.front().unicode()) {
    case u'=': case u'+': case u'-': case u'@': case u'\t': case u'\r': case u'\'': return true;
    }
    return false;
}

QString guardedCell(const QString& text) { return startsFormula(text) ? QLatin1Char('\'') + text : text; }

QString unguardedCell(QString text) {
    if (text.startsWith(QLatin1Char('\'')) && startsFormula(QStringView(text).sliced(1))) text.remove(0, 1);
    return text;
}

// The reader's state, handed to libcsv's callbacks.
class CsvRows {
public:
    explicit CsvRows(TaskImport& into) : into_(into) {}

    static void onField(void* data, size_t length, void* self) {
        static_cast<CsvRows*>(self)->field(static_cast<const char*>(data), length);
    }
    static void onRowEnd(int, void* self) { static_cast<CsvRows*>(self)->rowEnd(); }

    // Called between pieces of the file: a field libcsv holds that is
    // longer than any field of a task makes its row a problem, and all but
    // its last bytes are let go, so that memory stays bounded.
    void boundField(csv_parser& parser) {
        // Until a quoted field ends, its closing quote (and blanks after it)
        // are in the entry too: a little more is let through here, and the
        // field's own length is looked at when it ends (field()).
        if (parser.entry_pos <= size_t(kLongestFieldBytes) + 1024) return;
        fieldTooLong_ = true;
        // libcsv takes off, when the field ends, the `spaces` bytes (and a
        // closing quote) at the end of its entry: what is kept must still
        // hold them. The row is skipped, so the rest need not be right.
        parser.spaces = std::min<size_t>(parser.spaces, 1);
        const size_t keep = std::min<size_t>(parser.entry_pos, parser.spaces + 1);
        std::memmove(parser.entry_buf, parser.entry_buf + parser.entry_pos - keep, keep);
        parser.entry_pos = keep;
    }

    qint64 rowLine = 0;  // where the row being read began
    bool rowOpen = false;
    bool stop = false;
    QString error;

private:
    void field(const char* data, size_t length) {
        ++fields_;
        // Only the cells a task is made of are kept; a row of a million
        // empty fields must not take a million strings.
        const size_t wanted = headerRead_ ? columns_.size() : size_t(taskFieldNames().size()) + 1;
        if (cells_.size() >= wanted) {
            if (length > 0) extraFilled_ = true;
            return;
        }
        if (length > size_t(kLongestFieldBytes)) fieldTooLong_ = true;
        if (fieldTooLong_) {
            cells_.emplace_back();
            return;
        }
        std::optional<QString> text = utf8Text(QByteArrayView(data, qsizetype(length)));
        if (!text) badText_ = true;
        cells_.push_back(unguardedCell(text.value_or(QString())));
    }

    void rowEnd() {
        rowOpen = false;
        if (stop) return;
        if (!headerRead_) readHeader();
        else readTask();
        cells_.clear();
        fields_ = 0;
        badText_ = fieldTooLong_ = extraFilled_ = false;
    }

    void readHeader() {
        headerRead_ = true;
        if (fieldTooLong_) {
            error = QStringLiteral("line %1: the header row holds a field longer than %2 bytes").arg(rowLine).arg(kLongestFieldBytes);
            stop = true;
            return;
        }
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
            for (Column c : columns_)
                if (c == found) {
                    error = QStringLiteral("line %1: the field %2 is named twice").arg(rowLine).arg(names[found]);
                    stop = true;
                    return;
                }
            columns_.push_back(Column(found));
        }
        given_.assign(kTaskFieldCount, false);
        for (Column c : columns_)
            if (c != kUidColumn) given_[size_t(c)] = true;
        // Fields the header leaves out take a new task's values.
        base_.Priority = Medium;
        base_.Status = Pending;
        base_.StartDate = base_.EnterDate = today();
    }

    void readTask() {
        TaskRecord task = base_;
        QStringList problems;
        if (fieldTooLong_) problems << QStringLiteral("a field is longer than %1 bytes, more than any field of a task holds").arg(kLongestFieldBytes);
        if (badText_) problems << QStringLiteral("the row is not UTF-8 text");
        if (extraFilled_) problems << QStringLiteral("the row has %1 fields, the header names %2").arg(fields_).arg(columns_.size());
        if (problems.isEmpty())
            for (size_t i = 0; i < columns_.size(); ++i) {
                QString problem;
                if (!setField(task, columns_[i], i < cells_.size() ? cells_[i] : QString(), problem)) problems << problem;
            }
        if (!into_.add(rowLine, task, problems, &given_)) stop = true;
    }

    TaskImport& into_;
    std::vector<QString> cells_;
    qint64 fields_ = 0;  // in the row, kept or not
    std::vector<Column> columns_;
    std::vector<bool> given_;  // by field of a task: whether the header names it
    TaskRecord base_;
    bool headerRead_ = false;
    bool badText_ = false;
    bool fieldTooLong_ = false;
    bool extraFilled_ = false;  // a field beyond the header's columns holds text
};

// The delimiter of a file: a semicolon when the header row has more of
// them than commas (as spreadsheets save where the comma is a decimal sign).
unsigned char delimiterOf(QByteArrayView start) {
    if (const qsizetype end = start.indexOf('\n'); end >= 0) start.truncate(end);
    return start.count(';') > start.count(',') ? ';' : ',';
}

}  // namespace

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

void CsvTaskWriter::appendText(QByteArray& out, QStringView text) {
    if (utf8_.size() < text.size() * 3) utf8_.resize(text.size() * 3);
    const char* end = encoder_.appendToBuffer(utf8_.data(), text);
    appendField(out, QByteArrayView(utf8_.constData(), end - utf8_.constData()));
}

void CsvTaskWriter::write(ExportSink& out, const TaskRecord& t, qint64) {
    QByteArray& b = out.buffer();
    // The columns of the header: the fields in table order, then the Uid.
    for (const TaskField& f : taskFields()) {
        appendText(b, guardedCell(exchangeText(f, t)));
        b.append(',');
    }
    appendText(b, guardedCell(t.identity.uid));
    b.append("\r\n");
}

Status readCsvTasks(QIODevice& file, TaskImport& into) {
    csv_parser parser;
    // Strict: a stray quote is an error rather than a guess, and a quote
    // left open at the end does not swallow the rest of the file silently.
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) return Status::refused(QStringLiteral("the CSV reader cannot start"));
    const auto problem = [](const QString& error) { return error.isEmpty() ? Status() : Status::invalid(error); };
    struct Free {
        csv_parser* p;
        ~Free() { csv_free(p); }
    } freeParser{&parser};
    CsvRows rows(into);

    qint64 line = 1;  // the line being given to the parser
    // One piece: a line, or a stretch of a long one (so that the field libcsv
    // collects is bounded); false when the reading ends.
    const auto feed = [&](QByteArrayView piece) {
        // A row begins on the first line after the last row that holds more than its line break.
        if (!rows.rowOpen) {
            bool blank = true;
            for (qsizetype i = 0; i < piece.size() && blank; ++i) blank = piece[i] == '\r' || piece[i] == '\n';
            if (!blank) {
                rows.rowOpen = true;
                rows.rowLine = line;
            }
        }
        if (csv_parse(&parser, piece.data(), size_t(piece.size()), CsvRows::onField, CsvRows::onRowEnd, &rows) != size_t(piece.size()) &&
            !rows.stop)
            rows.error = QStringLiteral("line %1: the CSV cannot be read: %2 (a quote inside a field not doubled?)")
                             .arg(line)
                             .arg(QString::fromLatin1(csv_strerror(csv_error(&parser))));
        rows.boundField(parser);
        return rows.error.isEmpty() && !rows.stop;
    };
    bool atStart = true;
    for (;;) {
        const QByteArray chunk = file.read(kChunkBytes);
        if (chunk.isEmpty()) break;
        into.readBytes(chunk.size());
        QByteArrayView rest(chunk);
        if (atStart) {
            atStart = false;
            if (rest.startsWith("\xEF\xBB\xBF")) rest = rest.sliced(3);
            csv_set_delim(&parser, delimiterOf(rest));
        }
        while (!rest.isEmpty()) {
            qsizetype size = std::min(rest.size(), kPieceBytes);
            const void* lineEnd = std::memchr(rest.data(), '\n', size_t(size));
            if (lineEnd) size = static_cast<const char*>(lineEnd) - rest.data() + 1;
            if (!feed(rest.first(size))) return problem(rows.error);
            if (lineEnd) ++line;
            rest = rest.sliced(size);
        }
        if (into.stopped()) return {};
    }
    if (const auto* f = qobject_cast<QFileDevice*>(&file); f && f->error() != QFileDevice::NoError)
        return Status::io(QStringLiteral("the file cannot be read to its end: %1").arg(file.errorString()));
    if (csv_fini(&parser, CsvRows::onField, CsvRows::onRowEnd, &rows) != 0 && !rows.stop)
        return Status::invalid(QStringLiteral("line %1: a quoted field is not closed before the end of the file").arg(rows.rowLine));
    return problem(rows.error);
}

}  // namespace ostrelin

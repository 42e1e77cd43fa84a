// Fuzzes the import: whatever bytes a file holds, read as CSV and (after a
// BEGIN:VCALENDAR line) as iCalendar, the tasks it imports must come back
// unchanged when exported again, in either format, and imported into a
// fresh database: the round trip is the oracle. Aborts when it is not.
#include "data/schema.h"
#include "data/task_export.h"
#include "data/task_import.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

using namespace ostrelin;

namespace {

struct Imported {
    ImportSummary summary;
    std::vector<TaskRecord> tasks;
};

// A fresh task database at `database`, the file imported into it, and what it then holds.
Imported importInto(const QString& database, const QString& file) {
    for (const QString& leftover : QDir(QFileInfo(database).path()).entryList({QFileInfo(database).fileName() + QLatin1Char('*')}))
        QFile::remove(QFileInfo(database).dir().filePath(leftover));
    DatabasePaths paths;
    paths.setFileName(database);
    RecordingSink messages;
    WindowContext context(messages, paths);
    Imported result;
    result.summary = importTasks(context, file);
    if (context.tasks().open(OpenMode::ReadOnly))
        context.tasks().scan(nullptr, {}, [&](qint64) {
            result.tasks.push_back(context.tasks().buffer());
            return true;
        });
    return result;
}

// Exports what `database` holds as `format` into `file`.
bool exportFrom(const QString& database, ExchangeFormat format, const QString& file) {
    DatabasePaths paths;
    paths.setFileName(database);
    RecordingSink messages;
    WindowContext context(messages, paths);
    return context.tasks().open(OpenMode::ReadOnly) &&
           exportTasks(context.tasks(), nullptr, {}, format, file).kind == ExportOutcome::Kind::Written;
}

[[noreturn]] void differs(const char* format, const TaskRecord& first, const TaskRecord& again) {
    const auto show = [](const TaskRecord& t) {
        return QStringList{t.TaskDescription, t.Category, t.Company, QString::number(t.Priority), QString::number(t.StartDate),
                           QString::number(t.DueDate), QString::number(t.CloseDate), QString::number(t.Status), t.EstimatedWorkTime,
                           t.ActualWorkTime, t.WaitingOn, QString::number(t.PercentComplete), t.Owner, QString::number(t.EnterDate), t.Notes}
            .join(QStringLiteral(" | "))
            .toUtf8()
            .toPercentEncoding(" |");
    };
    std::fprintf(stderr, "through %s the task\n  %s\ncame back as\n  %s\n", format, show(first).constData(), show(again).constData());
    std::abort();
}

void roundTrip(const QTemporaryDir& dir, const QByteArray& bytes) {
    const QString input = dir.filePath(QStringLiteral("input"));
    {
        QFile f(input);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) std::abort();
    }
    const QString first = dir.filePath(QStringLiteral("first.tsk"));
    const Imported imported = importInto(first, input);
    if (imported.summary.outcome != ImportSummary::Outcome::Imported || imported.tasks.empty()) return;
    for (const auto& [format, name] : {std::pair{ExchangeFormat::Csv, "CSV"}, std::pair{ExchangeFormat::ICalendar, "iCalendar"}}) {
        const QString exported = dir.filePath(QStringLiteral("exported"));
        if (!exportFrom(first, format, exported)) std::abort();
        const Imported again = importInto(dir.filePath(QStringLiteral("again.tsk")), exported);
        if (again.summary.outcome != ImportSummary::Outcome::Imported || again.summary.skipped != 0) {
            for (const QString& line : describeImport(again.summary, exported)) std::fprintf(stderr, "%s\n", qPrintable(line));
            std::abort();
        }
        if (again.tasks.size() != imported.tasks.size()) std::abort();
        for (size_t i = 0; i < again.tasks.size(); ++i)
            if (!(again.tasks[i] == imported.tasks[i])) differs(name, imported.tasks[i], again.tasks[i]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    roundTrip(dir, bytes);
    roundTrip(dir, "BEGIN:VCALENDAR\r\n" + bytes);
    return 0;
}

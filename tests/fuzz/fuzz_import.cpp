// Fuzzes the import: whatever bytes a file holds, read as CSV and (after a
// BEGIN:VCALENDAR line) as iCalendar, the tasks it imports must come back
// unchanged when exported again, in either format, and imported into a
// fresh database: the round trip is the oracle. Aborts when it is not.
#include "data/store/schema.h"
#include "data/exchange/task_export.h"
#include "data/exchange/task_import.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

using namespace ostrelin;

namespace {

TaskRecord withoutIdentity(TaskRecord r) {
    r.identity = {};
    return r;
}

// Imports `file` into a fresh task database at `database`; `then` is given
// what the import says and the database's open tasks table.
template <typename Then>
void withImport(const QString& database, const QString& file, Then then) {
    const QDir dir = QFileInfo(database).dir();
    for (const QString& leftover : dir.entryList({QFileInfo(database).fileName() + QLatin1Char('*')})) QFile::remove(dir.filePath(leftover));
    DatabasePaths paths;
    paths.setFileName(database);
    RecordingSink messages;
    WindowContext context(messages, paths);
    // Opened while the file is new: no background check of it starts, which
    // would wait for an event loop the fuzzer does not run.
    for (TableBase* table : std::initializer_list<TableBase*>{&context.tasks(), &context.category(), &context.company(), &context.owner()})
        if (!table->open()) std::abort();
    const ImportSummary summary = importTasks(context, file);
    then(summary, context.tasks());
}

std::vector<TaskRecord> tasksOf(TasksTable& tasks) {
    std::vector<TaskRecord> all;
    tasks.scan(nullptr, {}, [&](qint64) {
        all.push_back(tasks.buffer());
        return true;
    });
    return all;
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
    withImport(dir.filePath(QStringLiteral("first.tsk")), input, [&](const ImportSummary& summary, TasksTable& tasks) {
        const std::vector<TaskRecord> imported = tasksOf(tasks);
        if (!summary.status.ok() || imported.empty()) return;
        for (const auto& way : {std::pair{ExchangeFormat::Csv, "CSV"}, std::pair{ExchangeFormat::ICalendar, "iCalendar"}}) {
            const ExchangeFormat format = way.first;
            const char* const name = way.second;
            const QString exported = dir.filePath(QStringLiteral("exported"));
            if (exportTasks(tasks, nullptr, {}, format, exported).status.kind() != Status::Kind::Ok) std::abort();
            withImport(dir.filePath(QStringLiteral("again.tsk")), exported, [&](const ImportSummary& again, TasksTable& againTasks) {
                if (!again.status.ok() || again.skipped != 0) {
                    std::fprintf(stderr, "through %s:\n", name);
                    for (const QString& line : describeImport(again, exported)) std::fprintf(stderr, "%s\n", qPrintable(line));
                    std::abort();
                }
                const std::vector<TaskRecord> back = tasksOf(againTasks);
                if (back.size() != imported.size()) std::abort();
                for (size_t i = 0; i < back.size(); ++i)
                    // The same tasks, each with its Uid; the change time is the import's.
                    if (!(withoutIdentity(back[i]) == withoutIdentity(imported[i])) || back[i].identity.uid != imported[i].identity.uid)
                        differs(name, imported[i], back[i]);
            });
        }
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    roundTrip(dir, bytes);
    roundTrip(dir, "BEGIN:VCALENDAR\r\n" + bytes);
    return 0;
}

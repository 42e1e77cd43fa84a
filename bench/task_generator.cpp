/*
 * Fills an open task database with reproducible random content: one Mersenne Twister seeded from
 * `seed` drives both the generated text and every field choice, so the same seed and count give
 * the same tasks on the same build. The category, company and owner lists are made and inserted
 * first, and each task then picks its lookup values from them. Tasks are written through the tasks
 * table's buffer and insert, in transactions committed every 100,000 tasks.
 */
#include "bench/task_generator.h"

#include "data/store/schema.h"

#include <QStringList>
#include <cstdio>
#include <random>

namespace ostrelin::bench {
namespace {

// "schedule" is listed twice, so it is drawn twice as often as each other word.
const QStringList kWords = QStringLiteral(
    "review update prepare send call meet draft check order fix plan write test install "
    "invoice budget report contract proposal server backup website meeting client design "
    "survey schedule quote training audit renewal license network printer migration "
    "schedule roadmap feedback brochure payroll")
                               .split(QLatin1Char(' '));

// Appends random words until the text reaches a random length, cuts it to exactly that length
// (possibly mid-word), capitalises it and trims. For example, length 10 over "review fix plan"
// gives "Review fix", while length 7 leaves "review " and trims to "Review". Callers pass
// minLength of at least 4, so text[0] exists.
QString words(std::mt19937& rng, int minLength, int maxLength) {
    std::uniform_int_distribution<int> lengthDist(minLength, maxLength);
    std::uniform_int_distribution<int> wordDist(0, int(kWords.size()) - 1);
    const int length = lengthDist(rng);
    QString text;
    while (text.size() < length) {
        if (!text.isEmpty()) text += QLatin1Char(' ');
        text += kWords[wordDist(rng)];
    }
    text.truncate(length);
    text[0] = text[0].toUpper();
    return text.trimmed();
}

// The index at the end keeps every entry distinct even when the random words repeat, e.g. "Company
// Invoice fix 17".
QStringList names(std::mt19937& rng, const char* stem, int count) {
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("%1 %2 %3").arg(QLatin1String(stem)).arg(words(rng, 4, 14)).arg(i);
    return list;
}

}  // namespace

bool generateTaskDatabase(const QString& path, qint64 count, quint32 seed) {
    RecordingSink sink;
    DatabasePaths paths;
    paths.setFileName(path);
    WindowContext ctx(sink, paths);
    if (!ctx.tasks().openWithRelations()) {
        for (const auto& m : sink.messages) std::fprintf(stderr, "%s\n", qPrintable(m.text));
        return false;
    }
    std::mt19937 rng(seed);
    const QStringList categories = names(rng, "Category", 30);
    const QStringList companies = names(rng, "Company", 200);
    const QStringList owners = names(rng, "Owner", 50);
    sql::Connection& db = *ctx.tasks().connection();
    // Transactions of 100,000 tasks, each indexed for search as it commits.
    auto tx = std::make_unique<sql::Transaction>(db);
    // The lookup lists go into the first transaction, ahead of the tasks that name them.
    for (auto [table, values] : {std::pair{&ctx.category(), &categories}, {&ctx.company(), &companies},
                                 {&ctx.owner(), &owners}}) {
        for (const auto& v : *values) {
            table->buffer().Value = v;
            table->insert();
        }
    }
    const qint32 base = dayNumber(2020, 1, 1);
    // Each field takes this draw modulo its range; for example, 1 + pick % 3 gives priorities 1 to
    // 3.
    std::uniform_int_distribution<int> pick(0, 1 << 20);
    TasksTable& tasks = ctx.tasks();
    for (qint64 i = 0; i < count; ++i) {
        TaskRecord& r = tasks.buffer();
        // Resetting clears the previous task's values, such as Notes, which only about one task in
        // three sets.
        r = TaskRecord{};
        r.TaskDescription = words(rng, 20, 80);
        r.Category = categories[pick(rng) % categories.size()];
        r.Company = companies[pick(rng) % companies.size()];
        r.Owner = owners[pick(rng) % owners.size()];
        r.Priority = quint8(1 + pick(rng) % 3);
        r.Status = quint8(1 + pick(rng) % 7);
        r.StartDate = base + pick(rng) % 2500;
        r.EnterDate = r.StartDate - pick(rng) % 30;
        // About one task in five has no due date (0); the others are due up to 119 days after the
        // start.
        r.DueDate = pick(rng) % 5 == 0 ? 0 : r.StartDate + pick(rng) % 120;
        r.CloseDate = isClosedStatus(r.Status) ? r.StartDate + pick(rng) % 90 : 0;
        r.PercentComplete = quint8(r.Status == Completed ? 100 : pick(rng) % 100);
        r.EstimatedWorkTime = QStringLiteral("%1 hours").arg(1 + pick(rng) % 40);
        r.WaitingOn = r.Status == Waiting ? owners[pick(rng) % owners.size()] : QString();
        if (pick(rng) % 3 == 0) r.Notes = words(rng, 40, 400);
        if (!tasks.insert()) {
            std::fprintf(stderr, "insert failed: %s\n", qPrintable(tasks.lastError()));
            return false;
        }
        // Commits after the 100,000th, 200,000th and later tasks; the commit after the loop takes
        // the remainder.
        if (i % 100000 == 99999) {
            tx->commit();
            tx = std::make_unique<sql::Transaction>(db);
        }
    }
    tx->commit();
    return true;
}

}  // namespace ostrelin::bench

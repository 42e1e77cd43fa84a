#pragma once
// Fills a task database with realistic tasks for benchmarks: about 30
// categories, 200 companies and 50 owners; descriptions of 20 to 80
// characters; a fifth of the tasks without a due date; notes on a third.
#include <QString>

namespace ostrelin::bench {

// Creates (or adds to) the database at `path`. Deterministic for a given seed.
bool generateTaskDatabase(const QString& path, qint64 tasks, quint32 seed = 1);

}  // namespace ostrelin::bench

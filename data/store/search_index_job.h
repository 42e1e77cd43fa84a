#pragma once
// Brings the search index of a task database file up to date beside the
// window that needs it (search::buildIndex on a connection of its own, in
// a thread): a file made before the index existed, or one another program
// changed a great deal since. Destroying the job stops it after the batch
// in hand; a later job goes on from there.
#include "data/core/background_job.h"
#include "data/core/status.h"

#include <QString>
#include <atomic>
#include <functional>

namespace ostrelin {

class SearchIndexJob {
public:
    // `ended` is called on the owner's thread once the index is up to
    // date, or with why it could not be (a lock held past the wait, damage).
    SearchIndexJob(const QString& path, std::function<void(const Status&)> ended);
    SearchIndexJob(const SearchIndexJob&) = delete;
    SearchIndexJob& operator=(const SearchIndexJob&) = delete;

    qint64 done() const { return job_.progress(); }  // rows indexed so far
    qint64 total() const { return total_.load(); }   // rows to index; 0 until known

private:
    std::atomic<qint64> total_{0};
    BackgroundJob job_;  // last: stopped and waited for before total_ goes
};

}  // namespace ostrelin

#pragma once
// The archive run: moves every closed task of the database in use into an
// archive file. The moving runs on a worker thread, in batches that each
// commit in one transaction across both files; the progress window stays
// responsive, and its Cancel stops the run at once, rolling back the batch
// in hand, so that no task is left half moved.
#include "data/store/archive_move.h"
#include "data/core/background_job.h"

#include "ui/progress_window.h"

class QTimer;

namespace ostrelin {

// Runs the archive into `archivePath` (a full path): a copy of the live
// database is kept beside it first, and the run ends with a summary that
// says how many tasks moved and where the copy is. On return the context's
// table file names still point at the archive file: the caller sets them back.
void ArchiveTasks(WindowContext& context, const QString& archivePath, QWidget* parent);

class ArchiveProgress : public ProgressWindow {
    Q_OBJECT
public:
    ArchiveProgress(ArchiveMove& move, WindowContext& context, QWidget* parent);
    // Why the run did not start: no copy of the live database could be kept.
    // Read once the window has closed.
    const Status& copyProblem() const { return copyProblem_; }

public slots:
    void reject() override;  // Cancel

protected:
    void done(int result) override;

private:
    void work(BackgroundJob::Control& control);  // on the worker thread
    void showProgress();  // on the window's thread, from its timer
    void finish();

    ArchiveMove& move_;
    WindowContext& context_;
    QTimer* timer_;
    ArchiveMove::Batch last_;  // written by the worker, read once it has ended
    Status copyProblem_;       // likewise
    BackgroundJob job_;        // last: its end stops and waits for the worker, which writes the above
};

}  // namespace ostrelin

#pragma once
// The archive run: moves every closed task of the database in use into an
// archive file, in batches driven by a timer behind a small progress window
// whose Cancel acts between batches.
#include "data/archive_move.h"

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QProgressBar;
class QTimer;

namespace ostrelin {

// Runs the archive into `archivePath` (a full path). On return the context's
// table file names still point at the archive file: the caller sets them back.
void ArchiveTasks(WindowContext& context, const QString& archivePath, QWidget* parent);

class ArchiveProgress : public QDialog {
    Q_OBJECT
public:
    ArchiveProgress(ArchiveMove& move, WindowContext& context, QWidget* parent);
    QString percentText() const;
    int batchSize() const { return batchSize_; }

public slots:
    void reject() override;  // Cancel

protected:
    void done(int result) override;

private:
    void tick();

    ArchiveMove& move_;
    WindowContext& context_;
    QProgressBar* bar_;
    QLabel* percent_;
    QTimer* timer_;
    int batchSize_ = 1;
    bool stopped_ = false;
};

}  // namespace ostrelin

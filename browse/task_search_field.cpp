/*
 * Puts a line edit in front of the task search. Typing restarts a zero-interval single-shot timer,
 * so searchChanged() carries the final text once. makeReady() asks the store whether its index is
 * usable; it then enables the field, starts a SearchIndexJob, or disables the field with a reason.
 * A 250 ms timer shows the job's percentage in the placeholder until the job's callback ends the
 * preparation.
 */
#include "browse/task_search_field.h"

#include "data/settings/database_paths.h"
#include "data/store/table_manager.h"
#include "data/store/task_search.h"
#include "ui/hints.h"

#include <QEvent>
#include <QKeyEvent>

namespace ostrelin {
namespace {
const QString kPlaceholder = QStringLiteral("Search (Ctrl+F)");
const QString kToolTip = QStringLiteral("Shows the tasks whose description, notes, category, company, owner or "
                                        "waiting on hold every word typed, at the start of a word; accents and case aside");
}  // namespace

TaskSearchField::TaskSearchField(TasksTable& tasks, QWidget* parent) : QLineEdit(parent), tasks_(tasks) {
    setObjectName(QStringLiteral("?Search"));
    setPlaceholderText(kPlaceholder);
    setClearButtonEnabled(true);
    setToolTip(kToolTip);
    setHint(this, QStringLiteral("Search"));
    typed_.setSingleShot(true);
    typed_.setInterval(0);
    // Each text change restarts the timer. Interval 0 fires after the events already queued, so
    // several keys handled in one turn give one signal.
    connect(this, &QLineEdit::textChanged, &typed_, qOverload<>(&QTimer::start));
    connect(&typed_, &QTimer::timeout, this, [this] { emit searchChanged(text()); });
    makePlaceholderReadable();
    progress_.setInterval(250);
    connect(&progress_, &QTimer::timeout, this, &TaskSearchField::showProgress);
}

TaskSearchField::~TaskSearchField() = default;

bool TaskSearchField::makeReady() {
    // While a job runs the store is not asked, and the job's end sends searchChanged() itself.
    if (preparing_) return false;
    sql::Connection* c = tasks_.connection();
    // Without a connection the answer is false and the field is left as it is.
    if (!c) return false;
    try {
        switch (search::makeReady(*c)) {
        case search::Readiness::Ready:
            // Only a disabled field is restored, undoing the texts that unavailable() or
            // startPreparing() set.
            if (!isEnabled()) {
                setEnabled(true);
                setPlaceholderText(kPlaceholder);
                setToolTip(kToolTip);
            }
            return true;
        case search::Readiness::NeedsBuild: startPreparing(); return false;
        case search::Readiness::CannotBuild:
            unavailable(QStringLiteral("the file is read-only and has no search index"));
            return false;
        }
    } catch (const sql::Error& e) {
        // A lock another program holds: the next search tries again.
        unavailable(sql::statusOf(e).text());
    }
    return false;
}

void TaskSearchField::startPreparing() {
    setEnabled(false);
    setPlaceholderText(QStringLiteral("Preparing search..."));
    preparing_ = true;
    // A job that ended before is let go here, never from its own end.
    job_ = std::make_unique<SearchIndexJob>(splitTableAddress(tasks_.openedAddress()).filePath, [this](const Status& done) {
        progress_.stop();
        preparing_ = false;
        if (!done) {
            unavailable(done.text());
            return;
        }
        setEnabled(true);
        setPlaceholderText(kPlaceholder);
        if (!text().isEmpty()) emit searchChanged(text());
    });
    progress_.start();
}

void TaskSearchField::showProgress() {
    if (!preparing_ || job_->total() <= 0) return;
    // When total is 0 or less nothing is shown, which also avoids dividing by zero. The cap of 99
    // keeps 100 from showing while the job still runs. Example: 450 of 1000 shows "45 %".
    const qint64 percent = std::min<qint64>(99, job_->done() * 100 / job_->total());
    setPlaceholderText(QStringLiteral("Preparing search: %1 %").arg(percent));
}

void TaskSearchField::unavailable(const QString& why) {
    setEnabled(false);
    setPlaceholderText(QStringLiteral("Search not available"));
    setToolTip(QStringLiteral("Search is not available: %1").arg(why));
}

// A palette made for a dark desktop may keep the light one's placeholder
// colour, dark on dark: the hint is drawn in the text's colour, paler.
void TaskSearchField::makePlaceholderReadable() {
    QPalette p = palette();
    QColor hint = p.color(QPalette::Text);
    hint.setAlphaF(0.6f);
    // setPalette() sends a PaletteChange that calls this again through changeEvent(). Returning
    // when the colour already matches ends that loop.
    if (p.color(QPalette::PlaceholderText) == hint) return;
    p.setColor(QPalette::PlaceholderText, hint);
    setPalette(p);
}

void TaskSearchField::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) makePlaceholderReadable();
}

void TaskSearchField::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        // Escape on an empty field is passed to the base handler instead of being consumed.
        if (text().isEmpty()) break;
        clear();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Typed just before: the search is applied first, so that Enter
        // (which the window takes) acts on the list as it will be shown.
        if (typed_.isActive()) {
            typed_.stop();
            emit searchChanged(text());
        }
        break;
    case Qt::Key_Down:
    case Qt::Key_Up:
    case Qt::Key_PageDown:
    case Qt::Key_PageUp:
        // The moving keys never reach the line edit itself.
        emit toList();
        return;
    default: break;
    }
    QLineEdit::keyPressEvent(event);
}

}  // namespace ostrelin

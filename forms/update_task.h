#pragma once
// The task form: one task created, edited or deleted, with its fields on
// two tabs, lookup combo boxes that add new names, the calendar behind every
// date, the overdue warning, the notes' date stamp and the ditto key.
#include "data/store/context.h"

#include <QDialog>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabBar;

namespace ostrelin {

class DateSpinBox;
class LookupCombo;
class NotesEdit;
struct LookupKind;

// Takes the request left in the context (Insert, Change, Delete or View),
// works on the context's Tasks buffer and leaves the response there.
void UpdateTask(WindowContext& context, QWidget* parent);

// The notes with a date stamp appended: after one blank line when they hold
// text, the day as mm/dd/yyyy and " -".
QString notesWithDateStamp(const QString& notes, qint32 day);

// The last task confirmed with OK, for the whole run of the program.
TaskRecord& fieldHistory();

class UpdateTaskForm : public QDialog {
    Q_OBJECT
public:
    UpdateTaskForm(WindowContext& context, Request request, QWidget* parent);
    ~UpdateTaskForm() override;
    Response response() const { return response_; }
    bool overdueShown() const;

public slots:
    void accept() override;  // OK
    void reject() override;  // Cancel and the close box

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Combo;
    void buildGeneralTab(QWidget* page);
    void buildNotesTab(QWidget* page);
    void showRecord();
    TaskRecord screenValues() const;
    void takeScreenValues();
    bool datesAreValid();
    bool askSaveOrGoBack(const char* name, const QString& caption, const QString& what, const QString& saveText);
    bool overwriteChangedTask(const QStringList& bothChanged);
    bool saveDeletedTaskAsNew();
    void showNotesCount();
    void evaluateOverdue();
    void pickDate(DateSpinBox* field);
    bool comboLeft(Combo& combo);
    bool comboDiffers(const Combo& combo) const;
    void clearNote();
    void insertDateStamp();
    void ditto();
    void loadNames(Combo& combo);
    bool save();
    void finish(Response response);

    WindowContext& context_;
    Request request_;
    TasksTable& tasks_;
    TaskRecord initial_;
    TaskRecord shown_;  // what showRecord() put on screen, read back from the controls
    Response response_ = Response::Cancelled;

    QTabBar* tabs_ = nullptr;
    QLineEdit* description_ = nullptr;
    QButtonGroup* priority_ = nullptr;
    QButtonGroup* status_ = nullptr;
    DateSpinBox *startDate_ = nullptr, *dueDate_ = nullptr, *closeDate_ = nullptr;
    QLineEdit *estimated_ = nullptr, *actual_ = nullptr, *waitingOn_ = nullptr;
    QSpinBox* percent_ = nullptr;
    QLabel* enterDate_ = nullptr;
    NotesEdit* notes_ = nullptr;
    QLabel* notesCount_ = nullptr;
    QLabel* overdue_ = nullptr;
    std::vector<std::unique_ptr<Combo>> combos_;
    bool closing_ = false;
};

}  // namespace ostrelin

#pragma once
// The frame's file dialogs (New, Open, Archive, Export, Import). A dialog is described
// once and run through a chooser, so the commands can be driven without a
// dialog on screen.
#include <QString>
#include <functional>

class QFileDialog;
class QWidget;

namespace ostrelin {

struct FileDialogSpec {
    enum class Kind { Open, Save };
    QString objectName;
    QString title;
    Kind kind = Kind::Open;
    bool confirmOverwrite = true;  // save dialogs only
    QString start;                 // the initial selection, may be empty
    QString nameFilter;            // the file types offered; empty: task databases
};

// Shows the dialog; returns the chosen full path, or empty when cancelled.
using FileChooser = std::function<QString(QWidget* parent, const FileDialogSpec& spec)>;

// The dialog a spec describes, ready to run (the caller owns it).
QFileDialog* makeFileDialog(QWidget* parent, const FileDialogSpec& spec);
QString chooseWithFileDialog(QWidget* parent, const FileDialogSpec& spec);

// For a file about to be written (a report PDF, an export): a target that
// must not be written over (checkOutputTarget: the database in use, any task
// database, not a regular file) is refused with a warning named
// "OutputRefused"; an existing file is replaced only when the user says so
// (a question named "ReplaceFile", No the default). True when writing may go ahead.
bool confirmOutputTarget(QWidget* parent, const QString& caption, const QString& path, const QString& database);

inline const QString kTaskDatabaseFilter = QStringLiteral("Task Database (*.tsk)");

}  // namespace ostrelin

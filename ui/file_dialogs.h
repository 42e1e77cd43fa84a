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

inline const QString kTaskDatabaseFilter = QStringLiteral("Task Database (*.tsk)");

}  // namespace ostrelin

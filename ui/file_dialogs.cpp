#include "ui/file_dialogs.h"

#include <QFileDialog>
#include <memory>

namespace ostrelin {

QFileDialog* makeFileDialog(QWidget* parent, const FileDialogSpec& spec) {
    auto* dialog = new QFileDialog(parent, spec.title, QString(), spec.nameFilter.isEmpty() ? kTaskDatabaseFilter : spec.nameFilter);
    dialog->setObjectName(spec.objectName);
    if (spec.kind == FileDialogSpec::Kind::Save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setOption(QFileDialog::DontConfirmOverwrite, !spec.confirmOverwrite);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    if (!spec.start.isEmpty()) dialog->selectFile(spec.start);
    return dialog;
}

QString chooseWithFileDialog(QWidget* parent, const FileDialogSpec& spec) {
    std::unique_ptr<QFileDialog> dialog(makeFileDialog(parent, spec));
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
    return dialog->selectedFiles().first();
}

}  // namespace ostrelin

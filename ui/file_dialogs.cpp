/*
 * Builds a QFileDialog from a FileDialogSpec, and chooseWithFileDialog runs it modally and deletes
 * it. confirmOutputTarget first checks a write target with checkOutputTarget, and only then asks
 * before replacing an existing file.
 */
#include "ui/file_dialogs.h"

#include "data/settings/output_file.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <memory>

namespace ostrelin {

QFileDialog* makeFileDialog(QWidget* parent, const FileDialogSpec& spec) {
    // An empty nameFilter falls back to the task database filter.
    auto* dialog = new QFileDialog(parent, spec.title, QString(), spec.nameFilter.isEmpty() ? kTaskDatabaseFilter : spec.nameFilter);
    dialog->setObjectName(spec.objectName);
    if (spec.kind == FileDialogSpec::Kind::Save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        // The flag is inverted: confirmOverwrite true clears DontConfirmOverwrite, so the dialog
        // asks.
        dialog->setOption(QFileDialog::DontConfirmOverwrite, !spec.confirmOverwrite);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    if (!spec.start.isEmpty()) dialog->selectFile(spec.start);
    return dialog;
}

QString chooseWithFileDialog(QWidget* parent, const FileDialogSpec& spec) {
    // The unique_ptr deletes the dialog on both returns.
    std::unique_ptr<QFileDialog> dialog(makeFileDialog(parent, spec));
    // Cancelling, or accepting with no selection, gives an empty string.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
    return dialog->selectedFiles().first();
}

bool confirmOutputTarget(QWidget* parent, const QString& caption, const QString& path, const QString& database) {
    // A refused target shows the Status text and returns before the existence check, so no replace
    // question follows.
    if (const Status target = checkOutputTarget(path, database); !target.ok()) {
        QMessageBox box(QMessageBox::Warning, caption, QStringLiteral("Nothing was written: %1.").arg(target.text()), QMessageBox::Ok, parent);
        box.setObjectName(QStringLiteral("OutputRefused"));
        box.exec();
        return false;
    }
    if (!QFileInfo::exists(path)) return true;
    QMessageBox question(QMessageBox::Question, caption,
                         QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QDir::toNativeSeparators(path)),
                         QMessageBox::Yes | QMessageBox::No, parent);
    question.setObjectName(QStringLiteral("ReplaceFile"));
    // No is the default, so pressing Enter keeps the existing file.
    question.setDefaultButton(QMessageBox::No);
    return question.exec() == QMessageBox::Yes;
}

}  // namespace ostrelin

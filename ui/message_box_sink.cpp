#include "ui/message_box_sink.h"

#include "data/settings/database_paths.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <cstdlib>

namespace ostrelin {

namespace {
const QString kFatalSuffix = QStringLiteral("  Press OK to end this application");

// The window the box stands over. Not one that closes and deletes itself on
// its own (the splash screen does, on a timer): it would take the box along
// while the user still reads it.
QWidget* ownerWindow() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) w = QApplication::activeWindow();
    return w && !w->testAttribute(Qt::WA_DeleteOnClose) ? w : nullptr;
}
}

MessageBoxSink::MessageBoxSink(std::function<QString(const Message&)> beforeFatal)
    : beforeFatal_(std::move(beforeFatal)) {}

void MessageBoxSink::show(const Message& message) {
    QString text = message.text;
    if (message.level == MessageLevel::Fatal && beforeFatal_) {
        const QString note = beforeFatal_(message);
        if (!note.isEmpty()) {
            if (text.endsWith(kFatalSuffix)) text.chop(kFatalSuffix.size());
            text += QStringLiteral("  ") + note + kFatalSuffix;
        }
    }
    QMessageBox box(QMessageBox::Warning, message.caption, text, QMessageBox::Ok, ownerWindow());
    box.setObjectName(QStringLiteral("StoreMessage"));
    QPushButton* repair = nullptr;
    if (message.id == MessageId::FileDamaged && repair_) {
        repair = box.addButton(QStringLiteral("&Repair"), QMessageBox::AcceptRole);
        repair->setObjectName(QStringLiteral("?Repair"));
    }
    box.exec();
    if (repair && box.clickedButton() == repair) repair_(splitTableAddress(message.file).filePath);
    if (message.level != MessageLevel::Fatal) return;
    fatalShown_ = true;
    // Ends every event loop running now (a dialog's, the main one); before
    // the main loop has started, main() looks at fatalShown().
    QCoreApplication::exit(EXIT_FAILURE);
}

LockAnswer MessageBoxSink::askAboutLock(const QString& file, bool readOnlyOffered) {
    const QString path = QDir::toNativeSeparators(splitTableAddress(file).filePath);
    const QString question = readOnlyOffered ? QStringLiteral("Wait for it and try again, or open the file read-only (changes cannot be saved then)?")
                                             : QStringLiteral("Wait for it and try again?");
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Task Database Locked"),
                    QStringLiteral("%1 is locked by another program, which has kept it locked for more than 5 seconds.\n\n%2").arg(path, question),
                    QMessageBox::Retry | QMessageBox::Cancel, ownerWindow());
    box.setObjectName(QStringLiteral("DatabaseLocked"));
    box.setDefaultButton(QMessageBox::Retry);
    QPushButton* readOnly = nullptr;
    if (readOnlyOffered) {
        readOnly = box.addButton(QStringLiteral("Open &Read-Only"), QMessageBox::AcceptRole);
        readOnly->setObjectName(QStringLiteral("?OpenReadOnly"));
    }
    box.exec();
    if (readOnly && box.clickedButton() == readOnly) return LockAnswer::ReadOnly;
    return box.clickedButton() == box.button(QMessageBox::Retry) ? LockAnswer::Retry : LockAnswer::GiveUp;
}

}  // namespace ostrelin

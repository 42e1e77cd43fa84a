/*
 * Shows each store message in a modal warning box over the active window. For a fatal message, the
 * beforeFatal callback can first add a note. A damaged-file message gets a Repair button when a
 * repair callback is set. After a fatal box closes, the process ends.
 */
#include "app/message_box_sink.h"

#include "data/database_paths.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdlib>

namespace ostrelin {

namespace {
const QString kFatalSuffix = QStringLiteral("  Press OK to end this application");
}

MessageBoxSink::MessageBoxSink(std::function<QString(const Message&)> beforeFatal)
    : beforeFatal_(std::move(beforeFatal)) {}

void MessageBoxSink::show(const Message& message) {
    QString text = message.text;
    if (message.level == MessageLevel::Fatal && beforeFatal_) {
        const QString note = beforeFatal_(message);
        if (!note.isEmpty()) {
            // The suffix is moved behind the note. For example, "X  Press OK..." becomes "X  note
            // Press OK...", and a text without the suffix gains it.
            if (text.endsWith(kFatalSuffix)) text.chop(kFatalSuffix.size());
            text += QStringLiteral("  ") + note + kFatalSuffix;
        }
    }
    QMessageBox box(QMessageBox::Warning, message.caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("StoreMessage"));
    QPushButton* repair = nullptr;
    if (message.id == MessageId::FileDamaged && repair_) {
        repair = box.addButton(QStringLiteral("&Repair"), QMessageBox::AcceptRole);
        repair->setObjectName(QStringLiteral("?Repair"));
    }
    box.exec();
    // Repair is handed only the file part of the message's table address.
    if (repair && box.clickedButton() == repair) repair_(splitTableAddress(message.file).filePath);
    if (message.level != MessageLevel::Fatal) return;
    // exit never returns, so callers never get control back after a fatal message.
    std::exit(EXIT_FAILURE);
}

}  // namespace ostrelin

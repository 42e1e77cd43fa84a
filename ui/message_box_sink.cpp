#include "ui/message_box_sink.h"

#include "data/database_paths.h"

#include <QApplication>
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
    std::exit(EXIT_FAILURE);
}

}  // namespace ostrelin

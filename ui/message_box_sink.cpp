#include "ui/message_box_sink.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>

namespace ostrelin {

MessageBoxSink::MessageBoxSink(std::function<void(const Message&)> beforeExit)
    : beforeExit_(std::move(beforeExit)) {}

void MessageBoxSink::show(const Message& message) {
    QMessageBox box(QMessageBox::Warning, message.caption, message.text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("StoreMessage"));
    box.exec();
    if (message.level != MessageLevel::Fatal) return;
    if (beforeExit_) beforeExit_(message);
    std::exit(EXIT_FAILURE);
}

}  // namespace ostrelin

#pragma once
// Shows the record store's messages in message boxes; a fatal message ends
// the program once the user has pressed OK.
#include "data/messages.h"

#include <functional>

class QWidget;

namespace ostrelin {

class MessageBoxSink : public MessageSink {
public:
    // `beforeExit` runs after a fatal message, just before the program ends.
    explicit MessageBoxSink(std::function<void(const Message&)> beforeExit = {});
    void show(const Message& message) override;

private:
    std::function<void(const Message&)> beforeExit_;
};

}  // namespace ostrelin

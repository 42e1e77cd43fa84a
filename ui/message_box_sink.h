#pragma once
// Shows the record store's messages in message boxes. A fatal message ends
// the program once the user has pressed OK: the program's event loops are
// asked to end, so the store's call that met the failure returns first, and
// the program ends through main() (which also looks at fatalShown() before
// its loop starts).
#include "data/core/messages.h"

#include <functional>

class QWidget;

namespace ostrelin {

class MessageBoxSink : public MessageSink {
public:
    // `beforeFatal` runs before a fatal message is shown; a sentence it
    // returns is added to the message (what changed for the next start).
    explicit MessageBoxSink(std::function<QString(const Message&)> beforeFatal = {});
    void show(const Message& message) override;
    // Asks (a box named "DatabaseLocked"): Retry (the default), Open Read-Only
    // when offered, or Cancel, which gives up.
    LockAnswer askAboutLock(const QString& file, bool readOnlyOffered) override;
    // Offered as a Repair button on the message that a database is damaged;
    // called with the database file's path.
    void setRepair(std::function<void(const QString&)> repair) { repair_ = std::move(repair); }
    // Whether a fatal message was shown: the program is ending.
    bool fatalShown() const { return fatalShown_; }

private:
    std::function<QString(const Message&)> beforeFatal_;
    std::function<void(const QString&)> repair_;
    bool fatalShown_ = false;
};

}  // namespace ostrelin

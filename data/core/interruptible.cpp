/*
 * interrupt() sets a flag that stays set and stops whatever connection a Scope has registered;
 * both take one mutex, so a new Scope sees either the flag or its own registration.
 */
#include "data/core/interruptible.h"

#include <sqlite3.h>

namespace ostrelin {

void Interruptible::interrupt() {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    if (handle_) sqlite3_interrupt(handle_);
}

Interruptible::Scope::Scope(Interruptible& owner, sqlite3* handle) : owner_(owner) {
    std::lock_guard lock(owner_.mutex_);
    interrupted_ = owner_.interrupted_;
    if (!interrupted_) owner_.handle_ = handle;
}

Interruptible::Scope::~Scope() {
    std::lock_guard lock(owner_.mutex_);
    // Cleared under the lock, so interrupt() does not call into the connection once it closes.
    owner_.handle_ = nullptr;
}

}  // namespace ostrelin

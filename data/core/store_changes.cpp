/*
 * Provides the single StoreChanges object, created on first use.
 */
#include "data/core/store_changes.h"

namespace ostrelin {

StoreChanges& StoreChanges::instance() {
    static StoreChanges changes;
    return changes;
}

}  // namespace ostrelin

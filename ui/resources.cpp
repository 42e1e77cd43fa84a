/*
 * Registers the help and resources bundles once, on the first call.
 */
#include "ui/resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be called outside any namespace.
static void registerCompiledResources() {
    Q_INIT_RESOURCE(help);
    Q_INIT_RESOURCE(resources);
}

namespace ostrelin {

void ensureResources() {
    static const bool done = (registerCompiledResources(), true);
    Q_UNUSED(done);
}

}  // namespace ostrelin

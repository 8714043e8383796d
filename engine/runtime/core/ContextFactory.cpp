/*
 * Holds the process-wide factory, created on first use and never destroyed.
 */
#include "engine/runtime/core/ContextMembers.h"

namespace nimbo {

ContextFactory& ContextFactory::instance() {
    static auto* factory = new ContextFactory();
    return *factory;
}

} // namespace nimbo

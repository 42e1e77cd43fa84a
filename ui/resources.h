#pragma once
// The pictures and help pages compiled into the program.
namespace ostrelin {
// Registers them (a static library needs this once before they are used).
void ensureResources();
}  // namespace ostrelin

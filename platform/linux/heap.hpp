#pragma once
// The process's heap, as the C library keeps it.

namespace quorva::platform::linux_backend {

// Makes the C library map every large block (256 KiB and more) by itself and
// unmap it when freed, for the rest of the process. By default the library
// raises that size to that of the largest such block freed so far, so that
// one large temporary (the window icon's property, 0.5 MiB) sends every later
// block below it to the heap, where a web engine's large temporary buffers
// leave freed pages that stay resident. Call it before the engine starts.
void map_large_blocks();

}  // namespace quorva::platform::linux_backend

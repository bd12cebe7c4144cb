// How the process's allocator treats large blocks.
#pragma once

namespace ardenfell::platform {

// Run first thing in main, before any thread exists. Large blocks (a slice of a file read for the page and
// its base64 answer, a batch of page scripts) are mapped for themselves and given back to the system when
// freed. Left to itself, the C library raises that limit to the size of the first large block freed, and
// each worker of the pool then keeps the memory of the largest answer it ever made.
void give_back_large_blocks();

}  // namespace ardenfell::platform

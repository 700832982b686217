#pragma once

#include <cstddef>

namespace quorvelline::memory {

// Sizes of the process-wide heap policy (see keep_freed_heap).
inline constexpr std::size_t kTrimThreshold = 256u << 20;  // freed heap kept before any is handed back
inline constexpr std::size_t kTopPad = 16u << 20;          // extra asked for each time the heap grows

// Keeps freed memory in the process for the next request instead of handing it back to the kernel
// after every answer. A list of 100,000 bookmarks with tags allocates and frees ~150 MB, its record
// vector alone ~45 MB. With the allocator's defaults such blocks get mappings of their own that are
// returned on free, and each server thread fills an arena of its own, so every request faults its
// memory in again, which costs more than the SQL. One arena for all threads: a single user's
// requests hardly contend for it. The price: the process keeps the memory of its largest answer.
// Call once, first thing in main, before any thread starts. Answers false if the allocator refused.
bool keep_freed_heap();

// Hands the freed heap back to the system; for an idle process, whose next big answer may be far off.
void release_freed_heap();

}  // namespace quorvelline::memory

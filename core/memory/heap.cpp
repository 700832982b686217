#include "core/memory/heap.h"

#include <malloc.h>

namespace quorvelline::memory {

bool keep_freed_heap() {
  // No separate mappings for big blocks: they come from the heap and are reused (a heap that cannot
  // grow still falls back to a mapping). Setting the thresholds also stops glibc's sliding ones.
  bool ok = mallopt(M_MMAP_MAX, 0) == 1;
  ok = mallopt(M_ARENA_MAX, 1) == 1 && ok;
  ok = mallopt(M_TRIM_THRESHOLD, static_cast<int>(kTrimThreshold)) == 1 && ok;
  ok = mallopt(M_TOP_PAD, static_cast<int>(kTopPad)) == 1 && ok;
  return ok;
}

void release_freed_heap() { malloc_trim(0); }

}  // namespace quorvelline::memory

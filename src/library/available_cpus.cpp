#include "available_cpus.h"

#include <cstddef>
#include <sched.h>
#include <unistd.h>

namespace loan {

// The mask is asked for at growing sizes, since a machine may have more
// processors than the fixed cpu_set_t holds; the count of online ones is
// the answer only when the mask cannot be had at all.
unsigned available_cpus() noexcept {
  for (std::size_t size = CPU_SETSIZE; size <= std::size_t{1} << 20; size *= 2) {
    cpu_set_t *mask = CPU_ALLOC(size);
    if (mask == nullptr) {
      break;
    }
    const std::size_t bytes = CPU_ALLOC_SIZE(size);
    const int got = sched_getaffinity(0, bytes, mask);
    const int count = got == 0 ? CPU_COUNT_S(bytes, mask) : 0;
    CPU_FREE(mask);
    if (got == 0) {
      return count > 0 ? static_cast<unsigned>(count) : 1U;
    }
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1U;
}

} // namespace loan

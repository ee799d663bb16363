// How many processors this process may run on: the ones its affinity mask
// allows, so that taskset, cgroups' cpusets and containers are obeyed.
#pragma once

namespace loan {

// At least 1, whatever the system says.
unsigned available_cpus() noexcept;

} // namespace loan

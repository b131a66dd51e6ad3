// The cores this process may run on.
#pragma once

#include <cstddef>

namespace qv {

// The cores this process may run on: a container or taskset can allow fewer
// than the machine has, and the threads that share them should know.
std::size_t usable_cores();

}  // namespace qv

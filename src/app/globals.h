// The two values the scan engine still reads from the program: the stop flag
// and the status prefix. They go once the engine takes them as arguments.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace app {

// The stop flag: 0 = run, 1 = stop requested. Read and written by the
// interface thread; worker tasks see stops only through what a scan hands them.
inline std::atomic<int32_t> int_ScanStop{0};
// The prefix of the scan's status texts ("扫描 <folder> ->", "扫描 3/4 ").
inline std::string status_msg;

}  // namespace app

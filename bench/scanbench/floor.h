// The floor of a scan's catalogue work: the time SQLite takes to build the
// same final catalogue in one go (every record with its checksum and counts,
// all indexes), with the scan's durability (write-ahead log, synchronous
// NORMAL), so that a scan's writing can be set against it.
#pragma once

#include <string>

namespace bench {

struct FloorSpec {
  std::string source;  // a catalogue a scan finished
  std::string target;  // built anew (an existing file is replaced)
  // The checksum index's sort: list size (KiB) and sorter threads; the
  // other indexes keep the scan's plan.
  int checksum_cache_kib = 8192;
  int checksum_threads = 2;
};

// Builds the catalogue and prints the time of each step; returns 0 when the
// result holds every record of the source.
int build_floor(const FloorSpec& spec);

// The process's peak resident memory so far, in MB.
double peak_mb();

}  // namespace bench

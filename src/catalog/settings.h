// Settings kept in sys_config and the plain pieces of loading, checking and
// storing them; the settings tab's handlers are in ui/settings_tab.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/db.h"

namespace catalog {

// The settings as loaded from the catalogue (and as the settings tab changed them).
struct Settings {
  // Size of the checker pool and of the reader pool of the scan engine.
  int int_Cores = 1;
  int int_ReadCores = 1;
  // Files smaller than this take no part in duplicate counts and views.
  int64_t filesize_min = 0;
  // The archive folder as a real path; none until the user saves one.
  std::optional<std::string> purge_dir;
};

// ---- Plain-value pieces, usable without a window.

// C - 1 above four processors, else C.
int default_cores(int cpu_count);
// The "Cores" row: created with the default when missing; a value above the
// processor count (or one that is no integer) is replaced by the default.
int load_cores(Db& db, int cpu_count);
// The "ReadCores" row: created with 1 when missing; a value above both the
// processor count and 4 becomes 4.
int load_read_cores(Db& db, int cpu_count);
int64_t load_filesize_min(Db& db);
std::optional<std::string> load_purge_dir(Db& db);
// Requests the counter page unless the catalogue was counted already, and
// notes a successful request so it is never made again for this catalogue.
void count_catalogue_once(Db& db, const std::function<bool()>& request);

std::string title_text(const std::string& base, int cores, int cpu_count, int read_cores, int read_max);
// Counting down from `top` to 1.
std::vector<int> count_down(int top);

// The value of a minimum-size input: decimal digits only (any script's
// decimal digits, full-width ones included), leading zeros allowed. None for
// anything else, and for a number too large for the catalogue's integers.
std::optional<int64_t> parse_decimal(std::string_view input);
// Bytes of a quick-size button text ("0B" ... "100M"); none for other texts.
std::optional<int64_t> quick_size_bytes(std::string_view text);
struct QuickSize {
  const char* text;
  int64_t bytes;
};
const std::vector<QuickSize>& quick_sizes();

// Sets an existing integer row (the pool sizes) and commits.
void update_int_setting(Db& db, std::string_view item, int64_t value);
// Stores `value` as the "filesize_min" row; true when the row was new.
bool store_filesize_min(Db& db, int64_t value);
// Stores `path` as the "purge_dir" row; true when the row was new.
bool store_purge_dir(Db& db, const std::string& path);

}  // namespace catalog

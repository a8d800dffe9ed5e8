// Reading and writing the settings rows of sys_config, and the plain rules
// (bounds, title text, input parsing) the settings handlers use.
#include "catalog/settings.h"

#include <array>
#include <limits>

#include "catalog/catalog.h"
#include "catalog/format.h"

namespace catalog {

namespace {

// One setting's row: its integer value when it holds one. `present` tells a
// missing row from a row whose value is NULL, text or a real number.
struct IntRow {
  bool present = false;
  std::optional<int64_t> value;
};

IntRow read_int_row(Db& db, std::string_view item) {
  Stmt q = db.prepare("select int_value, typeof(int_value) from sys_config where item = ? ;");
  q.bind(1, item);
  IntRow r;
  if (!q.step()) return r;
  r.present = true;
  // SQLite columns hold any type, and reading text as an integer would quietly convert it. The
  // typeof test leaves `value` empty instead, so callers can fall back to a default.
  if (q.col_text(1) == "integer") r.value = q.col_int(0);
  return r;
}

void insert_int_row(Db& db, std::string_view item, int64_t value) {
  Stmt st = db.prepare("insert into sys_config (item, int_value) values (?, ? );");
  st.bind(1, item).bind(2, value).run();
  db.commit();
}

// Changes nothing when the row is missing, so callers first make sure that it exists.
void update_int_row(Db& db, std::string_view item, int64_t value) {
  Stmt st = db.prepare("update sys_config set int_value = ? where item = ?;");
  st.bind(1, value).bind(2, item).run();
  db.commit();
}

// First code point of every run of ten decimal digits (Unicode category Nd).
constexpr std::array<char32_t, 68> kDigitZeros = {
    0x30,    0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,   0xC66,
    0xCE6,   0xD66,   0xDE6,   0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,  0x1810,  0x1946,
    0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,  0xA8D0,  0xA900,  0xA9D0,
    0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066, 0x110F0, 0x11136, 0x111D0, 0x112F0,
    0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0, 0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x11F50,
    0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8, 0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E4F0,
    0x1E950, 0x1FBF0};

// Value 0 to 9 of a decimal digit in any listed script, -1 for other characters. Full-width five,
// 0xFF15, falls in the run starting at 0xFF10 and gives 5.
int digit_value(char32_t c) {
  for (char32_t zero : kDigitZeros)
    if (c >= zero && c < zero + 10) return static_cast<int>(c - zero);
  return -1;
}

// Decodes one UTF-8 sequence at s[i] and advances i; none for a malformed or
// overlong sequence (an overlong "0" must not pass as a digit).
std::optional<char32_t> next_code_point(std::string_view s, size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  // The lead byte's high bits give the sequence length; 0 marks a stray continuation byte or an
  // invalid lead.
  int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return std::nullopt;
  // The mask keeps the lead byte's payload bits. For EF BC 95 the length is 3 and the mask 0x0F,
  // leaving 0xF; the two continuation bytes add six bits each, giving 0x3FC and then 0xFF15.
  char32_t c = len == 1 ? b : b & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (cb & 0x3F);
  }
  // Smallest code point that needs each length, indexed by length. C0 B0 decodes to 0x30 in two
  // bytes, which is below 0x80, so it is refused.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[len]) return std::nullopt;
  i += len;
  return c;
}

}  // namespace

int default_cores(int cpu_count) { return cpu_count > 4 ? cpu_count - 1 : cpu_count; }

int load_cores(Db& db, int cpu_count) {
  int cores = default_cores(cpu_count);
  IntRow row = read_int_row(db, "Cores");
  if (!row.present) {
    insert_int_row(db, "Cores", cores);
  } else if (!row.value || *row.value > cpu_count) {
    // With 8 processors the default is 7: a stored 12 is rewritten as 7, while a stored 8 is
    // within bounds and stays.
    update_int_row(db, "Cores", cores);
  } else {
    cores = static_cast<int>(*row.value);
  }
  return cores;
}

int load_read_cores(Db& db, int cpu_count) {
  IntRow row = read_int_row(db, "ReadCores");
  if (!row.present) {
    insert_int_row(db, "ReadCores", 1);
    return 1;
  }
  if (!row.value) {
    update_int_row(db, "ReadCores", 1);
    return 1;
  }
  // Both limits must be exceeded. On 2 processors a stored 4 stays and a 6 becomes 4; on 8
  // processors the 6 stays.
  if (*row.value > cpu_count && *row.value > 4) {
    update_int_row(db, "ReadCores", 4);
    return 4;
  }
  return static_cast<int>(*row.value);
}

// A missing or non-integer row reads as 0, meaning no minimum. Unlike the pool sizes, nothing is
// written back, so the row first appears through store_filesize_min.
int64_t load_filesize_min(Db& db) {
  IntRow row = read_int_row(db, "filesize_min");
  return row.value.value_or(0);
}

std::optional<std::string> load_purge_dir(Db& db) {
  Stmt q = db.prepare(" select str_value from sys_config where item = 'purge_dir' ; ");
  if (!q.step()) return std::nullopt;
  return q.col_opt_text(0);
}

void count_catalogue_once(Db& db, const std::function<bool()>& request) {
  // Only the row's presence matters; its value is not looked at.
  if (read_int_row(db, "DB_Initialed_Counter").present) return;
  if (!request()) return;  // tried again at the next load
  db.exec("insert into sys_config (item, int_value) values ('DB_Initialed_Counter', '1');");
  db.commit();
}

std::string title_text(const std::string& base, int cores, int cpu_count, int read_cores, int read_max) {
  return base + "  -  使用核心数量(" + std::to_string(cores) + "/" + std::to_string(cpu_count) + ")；文件并发读取数量(" +
         std::to_string(read_cores) + "/" + std::to_string(read_max) + ")";
}

// 3 gives 3, 2, 1; zero or a negative `top` gives an empty list.
std::vector<int> count_down(int top) {
  std::vector<int> out;
  for (int n = top; n >= 1; --n) out.push_back(n);
  return out;
}

// Signs, spaces and separators are refused like other non-digits, so a result is never negative.
// Digits of different scripts may be mixed.
std::optional<int64_t> parse_decimal(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int64_t value = 0;
  for (size_t i = 0; i < input.size();) {
    auto c = next_code_point(input, i);
    if (!c) return std::nullopt;
    int d = digit_value(*c);
    if (d < 0) return std::nullopt;
    // Tested before multiplying, because signed overflow is undefined. With value
    // 922337203685477580 a next digit 7 still fits, giving the int64_t maximum; for 8 the bound
    // drops to 922337203685477579 and the input is refused.
    if (value > (std::numeric_limits<int64_t>::max() - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const std::vector<QuickSize>& quick_sizes() {
  static const std::vector<QuickSize> sizes = {
      {"0B", 0},
      {"1B", 1},
      {"1K", 1 * OneKB},
      {"10K", 10 * OneKB},
      {"50K", 50 * OneKB},
      {"100K", 100 * OneKB},
      {"500K", 500 * OneKB},
      {"1M", OneMB},
      {"5M", 5 * OneMB},
      {"10M", 10 * OneMB},
      {"50M", 50 * OneMB},
      {"100M", 100 * OneMB},
  };
  return sizes;
}

// The text must match exactly, case included: "10K" gives 10 * OneKB, "10k" gives none.
std::optional<int64_t> quick_size_bytes(std::string_view text) {
  for (const auto& q : quick_sizes())
    if (text == q.text) return q.bytes;
  return std::nullopt;
}

// The row must exist already; load_cores and load_read_cores create theirs when missing.
void update_int_setting(Db& db, std::string_view item, int64_t value) { update_int_row(db, item, value); }

bool store_filesize_min(Db& db, int64_t value) {
  // Looked up before the write, since afterwards the row exists either way. A row holding NULL or
  // text counts as present and is updated.
  bool is_new = !read_int_row(db, "filesize_min").present;
  if (is_new)
    insert_int_row(db, "filesize_min", value);
  else
    update_int_row(db, "filesize_min", value);
  return is_new;
}

bool store_purge_dir(Db& db, const std::string& path) {
  bool is_new;
  {
    // The inner scope ends this read statement before the write is prepared and committed.
    Stmt q = db.prepare("select str_value from sys_config where item = 'purge_dir';");
    is_new = !q.step();
  }
  Stmt st = db.prepare(is_new ? "insert into sys_config (item, str_value) values ('purge_dir', ? );"
                              : "update sys_config set str_value = ? where item = 'purge_dir';");
  st.bind(1, path).run();
  db.commit();
  return is_new;
}

}  // namespace catalog

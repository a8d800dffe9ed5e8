#include "platform/mounts.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/platform.h"

namespace platform {

namespace {

// f_type values of statfs(2) (linux/magic.h; a few are only in the kernel's
// own sources).
// Compared as 32-bit values: f_type is a signed word whose width differs
// between systems.
constexpr uint32_t kTmpfsMagic = 0x01021994;
constexpr uint32_t kPseudoMagic[] = {
    0x9fa0,      // proc
    0x62656572,  // sysfs
    0x1cd1,      // devpts
    0x27e0eb,    // cgroup
    0x63677270,  // cgroup2
    0x64626720,  // debugfs
    0x74726163,  // tracefs
    0x73636673,  // securityfs
    0xcafe4a11,  // bpf
    0x6165676C,  // pstore
    0x62656570,  // configfs
    0x65735543,  // fusectl
    0x19800202,  // mqueue
    0x958458f6,  // hugetlbfs
    0x0187,      // autofs
};
constexpr std::string_view kPseudoTypes[] = {
    "proc",   "sysfs",  "devtmpfs", "devpts",   "cgroup",   "cgroup2", "debugfs",   "tracefs",
    "securityfs", "bpf", "pstore",  "configfs", "fusectl",  "mqueue",  "hugetlbfs", "autofs"};

std::string read_mountinfo() {
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string device_text(dev_t d) { return std::to_string(major(d)) + ":" + std::to_string(minor(d)); }

// devtmpfs reports tmpfs's magic number: only the mount table tells them
// apart. The table is read again whenever a device is not known yet.
bool is_devtmpfs(dev_t dev) {
  static std::mutex mu;
  static std::map<std::string, bool> known;
  const std::string id = device_text(dev);
  std::lock_guard lk(mu);
  auto it = known.find(id);
  if (it != known.end()) return it->second;
  for (const auto& m : parse_mountinfo(read_mountinfo())) {
    bool& dt = known[m.device];
    dt = dt || m.fstype == "devtmpfs";
  }
  return known[id];
}

// Blanks, tabs, line ends and backslashes in the table are written as \ooo.
std::string decode_escapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto oct = [&](size_t k) { return s[k] >= '0' && s[k] <= '7'; };
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && oct(i + 1) && oct(i + 2) && oct(i + 3)) {
      out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
      i += 3;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

std::vector<std::string_view> split_blanks(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ') ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

// `inner` is `outer` or lies below it (both absolute paths inside one file system).
bool at_or_below(const std::string& inner, const std::string& outer) {
  if (outer == "/" || inner == outer) return true;
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
}

}  // namespace

bool is_pseudo_type(std::string_view fstype) {
  return std::find(std::begin(kPseudoTypes), std::end(kPseudoTypes), fstype) != std::end(kPseudoTypes);
}

bool is_pseudo_filesystem(const std::string& path) {
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0) return false;
  const auto type = static_cast<uint32_t>(fs.f_type);
  if (std::find(std::begin(kPseudoMagic), std::end(kPseudoMagic), type) != std::end(kPseudoMagic)) return true;
  if (type != kTmpfsMagic) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && is_devtmpfs(st.st_dev);
}

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
  std::vector<MountEntry> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::vector<std::string_view> f = split_blanks(text.substr(pos, end - pos));
    pos = end + 1;
    // id parent major:minor root mount-point options [optional...] - type source super-options
    auto dash = std::find(f.begin() + std::min<size_t>(f.size(), 6), f.end(), "-");
    if (f.size() < 10 || dash == f.end() || f.end() - dash < 3) continue;
    if (f[2].find(':') == std::string_view::npos) continue;
    MountEntry m;
    m.device = std::string(f[2]);
    m.root = decode_escapes(f[3]);
    m.mount_point = decode_escapes(f[4]);
    m.fstype = decode_escapes(dash[1]);
    m.source = decode_escapes(dash[2]);
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<std::string> drive_mount_points(const std::vector<MountEntry>& mounts) {
  std::vector<const MountEntry*> real;
  for (const auto& m : mounts) {
    if (m.source.rfind("/dev/", 0) != 0 || m.mount_point.empty() || m.mount_point[0] != '/') continue;
    // Package images (snaps and the like) are block-backed but hold no files of the user's.
    if (is_pseudo_type(m.fstype) || m.fstype == "squashfs") continue;
    real.push_back(&m);
  }
  std::vector<std::string> out{"/"};
  for (size_t i = 0; i < real.size(); ++i) {
    const MountEntry& m = *real[i];
    // A bind mount shows again what another mount of the same file system
    // already shows (its root lies at or below the other's root); of two
    // equal ones the first stays.
    bool duplicate = false;
    for (size_t k = 0; k < real.size() && !duplicate; ++k) {
      const MountEntry& o = *real[k];
      if (k == i || o.device != m.device || !at_or_below(m.root, o.root)) continue;
      duplicate = o.root != m.root || k < i;
    }
    if (!duplicate) out.push_back(m.mount_point);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::string> drive_mounts() {
  std::vector<std::string> out;
  for (auto& p : drive_mount_points(parse_mountinfo(read_mountinfo())))
    if (p == "/" || is_folder(p)) out.push_back(std::move(p));
  return out;
}

}  // namespace platform

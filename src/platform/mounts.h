// Mounted file systems: which of them hold the user's files (the drive row),
// and which are kernel interfaces that a scan must never walk or read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// True when `path` (links followed) lies on a pseudo file system: proc,
// sysfs, devtmpfs, devpts, cgroup, cgroup2, debugfs, tracefs, securityfs,
// bpf, pstore, configfs, fusectl, mqueue, hugetlbfs or autofs. Their entries
// are kernel interfaces whose sizes mean nothing (a "file" of 256 GB, or one
// of size 0 that never ends). Decided by the file-system type, never by the
// path. False when the path cannot be examined.
bool is_pseudo_filesystem(const std::string& path);
// The same test on a type name as /proc/self/mountinfo gives it.
bool is_pseudo_type(std::string_view fstype);

// One line of /proc/self/mountinfo.
struct MountEntry {
  std::string device;       // "major:minor"
  std::string root;         // the part of the file system mounted here
  std::string mount_point;  // escapes (\040 and the like) decoded
  std::string fstype;
  std::string source;
};
// Parses a mountinfo table; lines that do not have its shape are skipped.
std::vector<MountEntry> parse_mountinfo(std::string_view text);

// The folders the drive row offers: "/" and the mount points of real file
// systems backed by a block device (/dev/...), each once, in path order.
// Pseudo types, package images (squashfs), and bind mounts of a part of a
// file system that is already listed are left out.
std::vector<std::string> drive_mount_points(const std::vector<MountEntry>& mounts);
// drive_mount_points of this process's mount table, keeping folders only;
// "/" alone when the table cannot be read.
std::vector<std::string> drive_mounts();

}  // namespace platform

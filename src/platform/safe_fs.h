// Reaching the files and folders that are removed, moved or trusted as the
// copy that stays, without ever following a symbolic link, and acting on them
// through the folder handle that was reached.
//
// What it keeps:
//  1. A path is walked from the root one piece at a time; a piece that is a
//     link, ".", ".." or no folder ends the walk. Stored paths are real paths,
//     so a link anywhere on the way means the disk changed since the scan.
//  2. A file is held by an open handle from the first check on: locks and
//     comparisons are about that very file, and its path is walked again
//     and shown to name it before anything is removed or moved.
//  3. Names are removed and renamed relative to a folder handle just reached,
//     never through a path that the kernel would resolve once more.
//  4. Locks are flock() on the held files, taken in (device, inode) order, so
//     copies of the program that work on the same files wait for each other
//     and never deadlock, whatever catalogue each of them uses.
//  5. A move never replaces an entry; across file systems it copies into a
//     hidden name, flushes, and only then links the final name, so a partial
//     file never shows under a real name and the source goes last.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// An open file descriptor, closed with the object.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now; close()'s own result (a late write error shows there).
  int close();

 private:
  int fd_ = -1;
};

struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  auto operator<=>(const FileId&) const = default;
};

// Opens the folder at the absolute `path` from the root without following a
// link in any piece. An invalid Fd when that fails; `error` gets the errno.
Fd open_folder_nofollow(const std::string& path, int* error = nullptr);
// The same walk one piece at a time: what open_folder_nofollow does where the
// kernel has no openat2.
Fd open_folder_by_pieces(const std::string& path, int* error = nullptr);
// Opens a folder the user named (the archive folder), links followed.
Fd open_folder_handle(const std::string& path);

// What the catalogue says a file is.
struct Expected {
  int64_t size = 0;
  double mtime = 0;
};

// A regular file reached without links and open for reading.
struct HeldFile {
  std::string path;
  Fd folder;         // the folder holding it, as last reached
  std::string name;  // its name in that folder
  Fd file;
  FileId id;
  uint32_t mode = 0;
};

// Reaches `path` without links and opens it when it is a regular file of the
// expected size and time; nullopt otherwise (also for a folder, a link, a
// FIFO or a device, none of which is ever opened).
std::optional<HeldFile> hold_regular_file(const std::string& path, const Expected& expected);
// Walks the path again: true when it still names the held file, which is
// still linked and of the expected size and time. The folder just reached
// replaces the one held.
bool still_held(HeldFile& held, const Expected& expected);

// Exclusive advisory locks on held files, released with the object.
class FileLocks {
 public:
  FileLocks() = default;
  FileLocks(const FileLocks&) = delete;
  FileLocks& operator=(const FileLocks&) = delete;
  ~FileLocks();
  // Locks every file in FileId order, waiting up to `timeout_seconds` for
  // each. False, with nothing kept locked, when a lock is not had in time.
  bool lock(std::vector<const HeldFile*> files, double timeout_seconds);

 private:
  void release();
  std::vector<int> fds_;
};

enum class Compare { Same, Different, Failed };
// Compares the first N bytes of two held files byte for byte, N being the
// size of `a` as it is now; a file that ends early differs. Sizes that
// change meanwhile are for still_held to find. `on_block(bytes)` follows
// every block read of `a`; false from it ends the comparison as Failed.
Compare compare_content(const HeldFile& a, const HeldFile& b, const std::function<bool(int64_t)>& on_block);

// Removes the held file's name from the folder last reached. 0 or an errno.
int unlink_held(const HeldFile& held);

// True when `name` names an entry (of any kind) in the folder.
bool name_taken(int folder_fd, const std::string& name);

// Moves the held file into the folder `to` (opened for reading) as `name`,
// never replacing an entry: EEXIST when the name is taken. Across file
// systems the copy reports its blocks to `on_block` like compare_content.
// The path is walked again before the source goes; on any failure the source
// stays where it was. 0 or an errno.
int move_held_no_replace(HeldFile& held, const Expected& expected, int to, const std::string& name,
                         const std::function<bool(int64_t)>& on_block);
// Prefix of the hidden names a move across file systems copies into.
inline const std::string kPartialPrefix = ".tamsel-partial-";

// Removes the empty folder at the absolute `path`: its parent is reached
// without links and the last piece must be a folder itself, not a link.
// 0 on success, else an errno: ENOTDIR for a link or a non-folder on the
// path, ELOOP for a link in the folder's place, ENOTEMPTY (or EEXIST) for a
// folder that is not empty.
int remove_empty_folder_nofollow(const std::string& path);

}  // namespace platform

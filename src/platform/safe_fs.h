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
//     hidden name (locked while it is written), flushes, and only then links
//     the final name, so a partial file never shows under a real name and the
//     source goes last.
//  6. A name is removed only once the file has been taken out of it: renamed,
//     never replacing, to a hidden name beside it, shown there to be the held
//     file, and confirmed by the caller. A file that arrived under the name in
//     the last instant is never what is removed. A kill leaves every version
//     under its own name or under the hidden one, which the next run gives back.
//  7. A file open for writing by any process is neither removed nor copied
//     away: a read lease is had only while no one writes it, and a writer that
//     opens it meanwhile breaks the lease, which fails the file.
#pragma once

#include <cerrno>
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
  int64_t size = 0;
  int64_t mtime_sec = 0;
  int64_t mtime_nsec = 0;
};

// Why a check below refused, beside the system's own error numbers.
inline constexpr int kNotAsRecorded = ESTALE;  // changed since the scan, or not a regular file
inline constexpr int kLinkOnPath = ELOOP;      // a symbolic link on the way or in its place
inline constexpr int kOpenForWriting = EAGAIN; // another process has the file open for writing
inline constexpr int kNoLease = ENOLCK;        // whether anyone writes it cannot be known here

// True when `b` is `a` itself: the same (device, inode), or the same inode
// number, size and time to the nanosecond on another device, which is how a
// FUSE or overlay view of a folder shows the files below it.
bool same_file_seen_twice(const HeldFile& a, const HeldFile& b);

// Reaches `path` without links and opens it when it is a regular file of the
// expected size and time; nullopt otherwise (also for a folder, a link, a
// FIFO or a device, none of which is ever opened). `why` gets the reason:
// ENOENT, kLinkOnPath, kNotAsRecorded or another errno.
std::optional<HeldFile> hold_regular_file(const std::string& path, const Expected& expected, int* why = nullptr);
// Walks the path again: true when it still names the held file, which is
// still linked and of the expected size and time. The folder just reached
// replaces the one held.
bool still_held(HeldFile& held, const Expected& expected, int* why = nullptr);

// A read lease on a held file while the object lives. The kernel grants it
// only while no process has the file open for writing, and breaks it when
// one opens it so: intact() then turns false. The break's signal is taken
// by the program (its default would end it).
class ReadLease {
 public:
  ReadLease() = default;
  ReadLease(const ReadLease&) = delete;
  ReadLease& operator=(const ReadLease&) = delete;
  ~ReadLease();
  // 0 when had; kOpenForWriting; kNoLease where the file system or the
  // file's owner allows none.
  int take(const HeldFile& f);
  bool intact() const;

 private:
  int fd_ = -1;
};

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

// Folders where files are taken out of their names, noted before each is,
// in a file of their own beside the catalogue: a run killed between taking
// a file out of its name and removing it leaves the file under a hidden
// name, and the next run looks there.
class RemovalJournal {
 public:
  explicit RemovalJournal(std::string path) : path_(std::move(path)) {}
  // Before a file of `folder` is taken out of its name. False when it cannot
  // be noted: nothing may be taken out then.
  bool note(const std::string& folder);
  // The folders noted so far, by this run and by killed ones.
  std::vector<std::string> folders() const;
  // A folder where a file stays under a hidden name: clear() keeps it.
  void keep(const std::string& folder);
  // Forgets the folders but those kept: every other file taken out of its
  // name has gone or is back.
  void clear();

 private:
  std::string path_;
  std::string last_;
  std::vector<std::string> kept_;
  Fd fd_;
};

// Prefix of the hidden name a file has between its checks and its removal.
inline const std::string kRemovingPrefix = ".tamsel-removing-";

// Moments of a removal that tests can stop at.
enum class RemovalMoment { BeforeTakeOut, BeforeUnlink };
void set_removal_seam(std::function<void(RemovalMoment, const HeldFile&)> seam);

// Removes the held file, only it, and only while `lease` is intact: the path
// is walked again, the file taken out of its name (invariant 6), `confirm()`
// asked, and the hidden name removed. Whatever fails puts the file back
// under its own name, or leaves it under the hidden one where that name has
// been taken meanwhile. 0, ESTALE when something else was under the name or
// confirm() refused (with its reason), or the reason of still_held or of the
// system.
int remove_held(HeldFile& held, const Expected& expected, const ReadLease& lease,
                const std::function<int()>& confirm, RemovalJournal* journal);

// A file found under a hidden removal name.
struct Leftover {
  std::string path;      // under the hidden name
  std::string original;  // under its own name
  bool restored = false;
};
// Gives the files left under hidden removal names in `folder` their own
// names back where those are free; one that a running copy of the program
// holds is not touched. Every leftover found is returned.
std::vector<Leftover> restore_leftovers(const std::string& folder);

// Removes the partial copies in the archive folder `folder_fd` that no
// running copy of the program is writing. The number removed.
int remove_stale_partials(int folder_fd);

// True when `name` names an entry (of any kind) in the folder.
bool name_taken(int folder_fd, const std::string& name);

// Moves the held file into the folder `to` (opened for reading) as `name`,
// never replacing an entry: EEXIST when the name is taken. Across file
// systems the copy reports its blocks to `on_block` like compare_content,
// needs `lease` intact throughout (kNoLease without one) and removes the
// source as remove_held does; on any failure the source stays where it was.
// 0 or an errno.
int move_held_no_replace(HeldFile& held, const Expected& expected, int to, const std::string& name,
                         const std::function<bool(int64_t)>& on_block, const ReadLease* lease = nullptr,
                         RemovalJournal* journal = nullptr);
// Prefix of the hidden names a move across file systems copies into.
inline const std::string kPartialPrefix = ".tamsel-partial-";

// Removes the empty folder at the absolute `path`: its parent is reached
// without links and the last piece must be a folder itself, not a link.
// 0 on success, else an errno: ENOTDIR for a link or a non-folder on the
// path, ELOOP for a link in the folder's place, ENOTEMPTY (or EEXIST) for a
// folder that is not empty.
int remove_empty_folder_nofollow(const std::string& path);

}  // namespace platform

#include "platform/safe_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/platform.h"

namespace platform {

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

int Fd::close() {
  int rc = fd_ >= 0 ? ::close(fd_) : 0;
  fd_ = -1;
  return rc;
}

namespace {

FileId id_of(const struct stat& st) { return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}; }

double mtime_of(const struct stat& st) {
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

// The scan stores the time it read with its fraction; allow for one rounding
// of the stored value, nothing more.
bool as_expected(const struct stat& st, const Expected& e) {
  return S_ISREG(st.st_mode) && static_cast<int64_t>(st.st_size) == e.size && std::fabs(mtime_of(st) - e.mtime) < 1e-6;
}

bool is_dot_piece(const std::string& p) { return p == "." || p == ".."; }

// Splits an absolute file path into its folder and its last piece.
bool split_path(const std::string& path, std::string& folder, std::string& name) {
  if (path.empty() || path[0] != '/' || path.back() == '/') return false;
  size_t i = path.rfind('/');
  folder = i == 0 ? "/" : path.substr(0, i);
  name = path.substr(i + 1);
  return !name.empty() && !is_dot_piece(name);
}

int renameat_noreplace(int from, const char* a, int to, const char* b) {
#ifdef SYS_renameat2
  return static_cast<int>(syscall(SYS_renameat2, from, a, to, b, 1 /* RENAME_NOREPLACE */));
#else
  errno = ENOSYS;
  return -1;
#endif
}

// Gives `from_name` the new name `to_name` without replacing anything. When
// the file system has no no-replace rename, a hard link cannot replace
// either; the old name is then dropped.
// EXDEV when only a copy can do it.
int rename_no_replace(int from, const std::string& from_name, int to, const std::string& to_name) {
  if (renameat_noreplace(from, from_name.c_str(), to, to_name.c_str()) == 0) return 0;
  int e = errno;
  if (e != EINVAL && e != ENOSYS) return e;
  if (::linkat(from, from_name.c_str(), to, to_name.c_str(), 0) != 0) {
    e = errno;
    return e == EPERM || e == EMLINK || e == ENOTSUP || e == EOPNOTSUPP ? EXDEV : e;
  }
  if (::unlinkat(from, from_name.c_str(), 0) != 0) {
    e = errno;
    ::unlinkat(to, to_name.c_str(), 0);
    return e;
  }
  return 0;
}

std::vector<unsigned char>& block_buffer(int which) {
  thread_local std::vector<unsigned char> buffers[2];
  std::vector<unsigned char>& b = buffers[which];
  if (b.empty()) b.resize(1 << 20);
  return b;
}

// Reads up to the buffer's size at `offset`: the count, 0 at the end, -1 on
// an error.
ssize_t read_block(int fd, std::vector<unsigned char>& buf, int64_t offset) {
  for (;;) {
    ssize_t n = ::pread(fd, buf.data(), buf.size(), static_cast<off_t>(offset));
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool write_all(int fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Removes `name` from the folder only while it still names the file `id`.
void unlink_if_same(int folder, const std::string& name, const FileId& id) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && id_of(st) == id)
    ::unlinkat(folder, name.c_str(), 0);
}

std::function<void(RemovalMoment, const HeldFile&)>& removal_seam() {
  static std::function<void(RemovalMoment, const HeldFile&)> seam;
  return seam;
}

// Renames without replacing where the file system can; elsewhere a plain
// rename to a name just seen free. Never a link and an unlink: between the
// two another file could have come under the old name, and it would go.
int take_out(int folder, const std::string& name, const std::string& hidden) {
  if (renameat_noreplace(folder, name.c_str(), folder, hidden.c_str()) == 0) return 0;
  int e = errno;
  if (e != EINVAL && e != ENOSYS) return e;
  struct stat st {};
  if (::fstatat(folder, hidden.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(folder, name.c_str(), folder, hidden.c_str()) == 0 ? 0 : errno;
}

// The names of a folder reached without links (the entries "." and ".." left out).
std::vector<std::string> names_in(int folder_fd) {
  std::vector<std::string> out;
  int fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return out;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return out;
  }
  while (struct dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (!is_dot_piece(n)) out.push_back(std::move(n));
  }
  ::closedir(d);
  return out;
}

// Opens the regular file `name` of the folder for reading and locks it, when
// no running copy of the program holds it: an invalid Fd otherwise.
Fd lock_if_unheld(int folder, const std::string& name, FileId& id) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return Fd();
  Fd f(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat fst {};
  if (!f || ::fstat(f.get(), &fst) != 0 || id_of(fst) != id_of(st)) return Fd();
  if (::flock(f.get(), LOCK_EX | LOCK_NB) != 0) return Fd();
  id = id_of(fst);
  return f;
}

// Copies the held file into a new hidden file of `to` (locked while it is
// written, so that no other run takes it for a leftover), flushes it, names
// it `name` without replacing, flushes the folder, and only then removes the
// source as remove_held does.
int copy_then_remove(HeldFile& held, const Expected& expected, int to, const std::string& name,
                     const std::function<bool(int64_t)>& on_block, const ReadLease* lease,
                     RemovalJournal* journal) {
  // A copy of a file that someone writes would miss what is written next.
  if (!lease) return kNoLease;
  if (!lease->intact()) return kOpenForWriting;
  static std::atomic<unsigned> counter{0};
  std::string partial;
  Fd out;
  for (int attempt = 0; attempt < 100 && !out; ++attempt) {
    partial = kPartialPrefix + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    out = Fd(::openat(to, partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out && errno != EEXIST) return errno;
  }
  if (!out) return EEXIST;
  ::flock(out.get(), LOCK_EX | LOCK_NB);
  struct stat out_st {};
  ::fstat(out.get(), &out_st);
  const FileId copy_id = id_of(out_st);
  auto fail = [&](int e) {
    unlink_if_same(to, partial, copy_id);
    out = Fd();
    return e;
  };

  ::posix_fadvise(held.file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<unsigned char>& buf = block_buffer(0);
  int64_t copied = 0;
  for (;;) {
    ssize_t n = read_block(held.file.get(), buf, copied);
    if (n < 0) return fail(errno);
    if (n == 0) break;
    if (!write_all(out.get(), buf.data(), static_cast<size_t>(n))) return fail(errno);
    copied += n;
    if (on_block && !on_block(n)) return fail(ECANCELED);
    if (!lease->intact()) return fail(kOpenForWriting);
  }
  struct stat src {};
  // The copy counts only when the source did not change while it was read.
  if (::fstat(held.file.get(), &src) != 0) return fail(errno);
  if (!as_expected(src, expected) || copied != expected.size) return fail(ESTALE);
  ::fchmod(out.get(), src.st_mode & 07777);
  struct timespec times[2] = {src.st_atim, src.st_mtim};
  ::futimens(out.get(), times);
  if (::fsync(out.get()) != 0) return fail(errno);
  int e = rename_no_replace(to, partial, to, name);
  if (e != 0) return fail(e);
  auto drop_copy = [&](int err) {
    out = Fd();
    unlink_if_same(to, name, copy_id);
    return err;
  };
  if (out.close() != 0) return drop_copy(errno);
  // The final name must be on disk before the source may go.
  if (::fsync(to) != 0 && errno != EINVAL) return drop_copy(errno);
  auto copy_named = [&]() -> int {
    struct stat st {};
    return ::fstatat(to, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && id_of(st) == copy_id ? 0 : ESTALE;
  };
  e = remove_held(held, expected, *lease, copy_named, journal);
  if (e != 0) return drop_copy(e);
  return 0;
}

}  // namespace

namespace {

// The pieces of an absolute path; false for a relative path or a "." or ".."
// piece (stored paths have none, and ".." could leave a marked folder
// without any link).
bool path_pieces(const std::string& path, std::vector<std::string>& pieces) {
  if (path.empty() || path[0] != '/') return false;
  for (size_t i = 1; i < path.size();) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string piece = path.substr(i, j - i);
    i = j + 1;
    if (piece.empty()) continue;  // doubled or trailing separator
    if (is_dot_piece(piece)) return false;
    pieces.push_back(std::move(piece));
  }
  return true;
}

Fd failed_with(int* error, int e) {
  if (error) *error = e;
  return Fd();
}

}  // namespace

Fd open_folder_by_pieces(const std::string& path, int* error) {
  std::vector<std::string> pieces;
  if (!path_pieces(path, pieces)) return failed_with(error, EINVAL);
  Fd cur(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!cur) return failed_with(error, errno);
  for (const std::string& piece : pieces) {
    // O_DIRECTORY with O_NOFOLLOW refuses a link to a folder too.
    Fd next(::openat(cur.get(), piece.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return failed_with(error, errno == ELOOP ? ENOTDIR : errno);
    cur = std::move(next);
  }
  return cur;
}

Fd open_folder_nofollow(const std::string& path, int* error) {
#ifdef SYS_openat2
  // One call where the kernel offers it, with the same refusal of links.
  static std::atomic<bool> without_openat2{false};
  std::vector<std::string> pieces;
  if (!path_pieces(path, pieces)) return failed_with(error, EINVAL);
  if (!without_openat2.load(std::memory_order_relaxed)) {
    struct open_how how {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    int fd = static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
    if (fd >= 0) return Fd(fd);
    const int e = errno;
    if (e == ENOSYS) without_openat2 = true;
    // EPERM: a sandbox that refuses the call; EAGAIN: a rename raced the
    // lookup. Both are left to the walk piece by piece.
    if (e != ENOSYS && e != EPERM && e != EAGAIN) return failed_with(error, e == ELOOP ? ENOTDIR : e);
  }
#endif
  return open_folder_by_pieces(path, error);
}

Fd open_folder_handle(const std::string& path) { return Fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

namespace {

// Why the folder `folder` was not reached: a link on the way shows as "not
// a folder" to the walk, and is told as what it is.
int why_unreached(const std::string& folder, int e) {
  if (e == ELOOP) return kLinkOnPath;
  if (e != ENOTDIR) return e;
  std::vector<std::string> pieces;
  if (!path_pieces(folder, pieces)) return e;
  Fd cur(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (const std::string& piece : pieces) {
    struct stat st {};
    if (!cur || ::fstatat(cur.get(), piece.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return e;
    if (S_ISLNK(st.st_mode)) return kLinkOnPath;
    cur = Fd(::openat(cur.get(), piece.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return e;
}

int why_not_file(const struct stat& st, const Expected& expected) {
  if (S_ISLNK(st.st_mode)) return kLinkOnPath;
  return as_expected(st, expected) ? 0 : kNotAsRecorded;
}

}  // namespace

std::optional<HeldFile> hold_regular_file(const std::string& path, const Expected& expected, int* why) {
  auto refuse = [why](int e) -> std::optional<HeldFile> {
    if (why) *why = e;
    return std::nullopt;
  };
  HeldFile h;
  std::string folder;
  if (!split_path(path, folder, h.name)) return refuse(EINVAL);
  int e = 0;
  h.folder = open_folder_nofollow(folder, &e);
  if (!h.folder) return refuse(why_unreached(folder, e));
  struct stat st {};
  // Looked at before it is opened: opening a FIFO or a device has effects.
  if (::fstatat(h.folder.get(), h.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return refuse(errno);
  if (int w = why_not_file(st, expected)) return refuse(w);
  h.file = Fd(::openat(h.folder.get(), h.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!h.file) return refuse(errno == ELOOP ? kLinkOnPath : errno);
  struct stat fst {};
  if (::fstat(h.file.get(), &fst) != 0) return refuse(errno);
  if (id_of(fst) != id_of(st) || !as_expected(fst, expected)) return refuse(kNotAsRecorded);
  h.path = path;
  h.id = id_of(fst);
  h.mode = fst.st_mode;
  h.size = fst.st_size;
  h.mtime_sec = fst.st_mtim.tv_sec;
  h.mtime_nsec = fst.st_mtim.tv_nsec;
  if (why) *why = 0;
  return h;
}

bool still_held(HeldFile& held, const Expected& expected, int* why) {
  auto refuse = [why](int e) {
    if (why) *why = e;
    return false;
  };
  std::string folder, name;
  if (!split_path(held.path, folder, name)) return refuse(EINVAL);
  int e = 0;
  Fd dir = open_folder_nofollow(folder, &e);
  if (!dir) return refuse(why_unreached(folder, e));
  struct stat st {}, fst {};
  if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return refuse(errno);
  if (S_ISLNK(st.st_mode)) return refuse(kLinkOnPath);
  if (id_of(st) != held.id) return refuse(kNotAsRecorded);
  if (::fstat(held.file.get(), &fst) != 0) return refuse(errno);
  if (fst.st_nlink == 0) return refuse(ENOENT);
  if (!as_expected(fst, expected)) return refuse(kNotAsRecorded);
  held.folder = std::move(dir);
  held.name = name;
  if (why) *why = 0;
  return true;
}

bool same_file_seen_twice(const HeldFile& a, const HeldFile& b) {
  if (a.id == b.id) return true;
  return a.id.inode == b.id.inode && a.size == b.size && a.mtime_sec == b.mtime_sec && a.mtime_nsec == b.mtime_nsec;
}

namespace {

void on_lease_break(int) {
  // Nothing to do here: the lease shows itself broken to intact().
}

// A lease break signals the holder with SIGIO, whose default ends the
// process. It is taken here once, unless the program handles it already.
void take_lease_break_signal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction old {};
    if (::sigaction(SIGIO, nullptr, &old) != 0 || old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) return;
    struct sigaction sa {};
    sa.sa_handler = on_lease_break;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGIO, &sa, nullptr);
  });
}

}  // namespace

ReadLease::~ReadLease() {
  if (fd_ < 0) return;
  ::fcntl(fd_, F_SETLEASE, F_UNLCK);
  ::close(fd_);
}

int ReadLease::take(const HeldFile& f) {
  take_lease_break_signal();
  // A descriptor of its own, so that the lease is given back by this object
  // whatever becomes of the held file's.
  int fd = ::fcntl(f.file.get(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return errno;
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    fd_ = fd;
    return 0;
  }
  const int e = errno;
  ::close(fd);
  // EACCES: another owner's file without the lease capability; EINVAL: a
  // file system without leases.
  return e == EAGAIN || e == EWOULDBLOCK ? kOpenForWriting : kNoLease;
}

bool ReadLease::intact() const { return fd_ >= 0 && ::fcntl(fd_, F_GETLEASE) == F_RDLCK; }

bool RemovalJournal::note(const std::string& folder) {
  if (fd_ && folder == last_) return true;
  if (!fd_) fd_ = Fd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd_) return false;
  std::string entry = folder;
  entry.push_back('\0');
  if (!write_all(fd_.get(), reinterpret_cast<const unsigned char*>(entry.data()), entry.size())) return false;
  last_ = folder;
  return true;
}

std::vector<std::string> RemovalJournal::folders() const {
  std::vector<std::string> out;
  Fd in(::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in) return out;
  std::string all;
  std::vector<unsigned char>& buf = block_buffer(0);
  for (int64_t at = 0;;) {
    ssize_t n = read_block(in.get(), buf, at);
    if (n <= 0) break;
    all.append(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(n));
    at += n;
  }
  for (size_t i = 0; i < all.size();) {
    size_t j = all.find('\0', i);
    if (j == std::string::npos) break;  // an entry cut by a kill names nothing
    std::string f = all.substr(i, j - i);
    if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(std::move(f));
    i = j + 1;
  }
  return out;
}

void RemovalJournal::keep(const std::string& folder) {
  if (std::find(kept_.begin(), kept_.end(), folder) == kept_.end()) kept_.push_back(folder);
}

void RemovalJournal::clear() {
  last_.clear();
  fd_ = Fd();
  if (::truncate(path_.c_str(), 0) != 0) return;
  for (const std::string& f : kept_) note(f);
  last_.clear();
}

void set_removal_seam(std::function<void(RemovalMoment, const HeldFile&)> seam) { removal_seam() = std::move(seam); }

int remove_held(HeldFile& held, const Expected& expected, const ReadLease& lease,
                const std::function<int()>& confirm, RemovalJournal* journal) {
  if (!lease.intact()) return kOpenForWriting;
  int why = 0;
  if (!still_held(held, expected, &why)) return why;
  const std::string hidden = kRemovingPrefix + held.name;
  if (hidden.size() > NAME_MAX) return ENAMETOOLONG;
  std::string folder, name;
  split_path(held.path, folder, name);
  if (journal && !journal->note(folder)) return errno ? errno : EIO;
  if (removal_seam()) removal_seam()(RemovalMoment::BeforeTakeOut, held);
  const int dir = held.folder.get();
  if (int e = take_out(dir, held.name, hidden)) return e;
  // Back under its own name, never over a file that has come there since:
  // then it stays under the hidden name for the next run to give back.
  auto put_back = [&](int e) {
    if (rename_no_replace(dir, hidden, dir, held.name) != 0 && journal) journal->keep(folder);
    return e;
  };
  struct stat st {};
  if (::fstatat(dir, hidden.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (id_of(st) != held.id) return put_back(ESTALE);
  if (removal_seam()) removal_seam()(RemovalMoment::BeforeUnlink, held);
  if (int e = confirm ? confirm() : 0) return put_back(e);
  struct stat fst {};
  if (!lease.intact()) return put_back(kOpenForWriting);
  if (::fstat(held.file.get(), &fst) != 0 || !as_expected(fst, expected)) return put_back(kNotAsRecorded);
  if (::unlinkat(dir, hidden.c_str(), 0) != 0) return put_back(errno);
  return 0;
}

std::vector<Leftover> restore_leftovers(const std::string& folder) {
  std::vector<Leftover> out;
  Fd dir = open_folder_nofollow(folder);
  if (!dir) return out;
  const std::string base = folder == "/" ? folder : folder + "/";
  for (const std::string& n : names_in(dir.get())) {
    if (n.size() <= kRemovingPrefix.size() || n.compare(0, kRemovingPrefix.size(), kRemovingPrefix) != 0) continue;
    FileId id;
    Fd f = lock_if_unheld(dir.get(), n, id);
    if (!f) continue;
    Leftover l{base + n, base + n.substr(kRemovingPrefix.size()), false};
    l.restored = rename_no_replace(dir.get(), n, dir.get(), n.substr(kRemovingPrefix.size())) == 0;
    out.push_back(std::move(l));
  }
  return out;
}

int remove_stale_partials(int folder_fd) {
  int removed = 0;
  for (const std::string& n : names_in(folder_fd)) {
    if (n.compare(0, kPartialPrefix.size(), kPartialPrefix) != 0) continue;
    FileId id;
    Fd f = lock_if_unheld(folder_fd, n, id);
    if (!f) continue;
    struct stat st {};
    if (::fstatat(folder_fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && id_of(st) == id &&
        ::unlinkat(folder_fd, n.c_str(), 0) == 0)
      ++removed;
  }
  return removed;
}

FileLocks::~FileLocks() { release(); }

void FileLocks::release() {
  for (int fd : fds_) ::flock(fd, LOCK_UN);
  fds_.clear();
}

bool FileLocks::lock(std::vector<const HeldFile*> files, double timeout_seconds) {
  std::sort(files.begin(), files.end(), [](const HeldFile* a, const HeldFile* b) { return a->id < b->id; });
  files.erase(std::unique(files.begin(), files.end(), [](const HeldFile* a, const HeldFile* b) { return a->id == b->id; }),
              files.end());
  using Clock = std::chrono::steady_clock;
  for (const HeldFile* f : files) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(timeout_seconds);
    auto pause = std::chrono::microseconds(20);
    for (;;) {
      if (::flock(f->file.get(), LOCK_EX | LOCK_NB) == 0) break;
      if (errno != EWOULDBLOCK && errno != EINTR) {
        release();
        return false;
      }
      if (Clock::now() >= deadline) {
        release();
        return false;
      }
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
    fds_.push_back(f->file.get());
  }
  return true;
}

Compare compare_content(const HeldFile& a, const HeldFile& b, const std::function<bool(int64_t)>& on_block) {
  std::vector<unsigned char>& ba = block_buffer(0);
  std::vector<unsigned char>& bb = block_buffer(1);
  struct stat st {};
  if (::fstat(a.file.get(), &st) != 0) return Compare::Failed;
  // Exactly this many bytes are compared; the callers walk both paths again
  // afterwards and find any file whose size changed meanwhile.
  const int64_t size = st.st_size;
  // Both reads are asked for at once, so that a cold disk serves them
  // together rather than one after the other.
  const int advice = size > static_cast<int64_t>(ba.size()) ? POSIX_FADV_SEQUENTIAL : POSIX_FADV_WILLNEED;
  ::posix_fadvise(a.file.get(), 0, 0, advice);
  ::posix_fadvise(b.file.get(), 0, 0, advice);
  int64_t offset = 0;
  while (offset < size) {
    ssize_t na = read_block(a.file.get(), ba, offset);
    ssize_t nb = read_block(b.file.get(), bb, offset);
    if (na < 0 || nb < 0) return Compare::Failed;
    if (na != nb || na == 0 || std::memcmp(ba.data(), bb.data(), static_cast<size_t>(na)) != 0)
      return Compare::Different;
    offset += na;
    if (on_block && !on_block(na)) return Compare::Failed;
  }
  return Compare::Same;
}

bool name_taken(int folder_fd, const std::string& name) {
  struct stat st {};
  // Anything but a clear "no such entry" counts as taken.
  return ::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

int move_held_no_replace(HeldFile& held, const Expected& expected, int to, const std::string& name,
                         const std::function<bool(int64_t)>& on_block, const ReadLease* lease,
                         RemovalJournal* journal) {
  if (name.empty() || is_dot_piece(name) || name.find('/') != std::string::npos) return EINVAL;
  int why = 0;
  if (!still_held(held, expected, &why)) return why;
  int e = rename_no_replace(held.folder.get(), held.name, to, name);
  if (e == EXDEV) return copy_then_remove(held, expected, to, name, on_block, lease, journal);
  if (e != 0) return e;
  // What the rename took is what was checked, or it goes back: another file
  // that came under the name in the last instant is not the user's choice.
  struct stat st {};
  if (::fstatat(to, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && id_of(st) != held.id) {
    rename_no_replace(to, name, held.folder.get(), held.name);
    return ESTALE;
  }
  return 0;
}

int remove_empty_folder_nofollow(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  std::string folder, name;
  if (!split_path(p, folder, name)) return EINVAL;
  int e = 0;
  Fd dir = open_folder_nofollow(folder, &e);
  if (!dir) return e;
  struct stat st {};
  if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  // A link in the folder's place is a link on the path, not a folder.
  if (S_ISLNK(st.st_mode)) return ELOOP;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (::unlinkat(dir.get(), name.c_str(), AT_REMOVEDIR) != 0) return errno;
  return 0;
}

}  // namespace platform

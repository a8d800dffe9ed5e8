#include "platform/safe_fs.h"

#include <fcntl.h>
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

// Copies the held file into a new hidden file of `to`, flushes it, names it
// `name` without replacing, flushes the folder, and only then removes the
// source, once its path has been shown to name it still.
int copy_then_remove(HeldFile& held, const Expected& expected, int to, const std::string& name,
                     const std::function<bool(int64_t)>& on_block) {
  static std::atomic<unsigned> counter{0};
  std::string partial;
  Fd out;
  for (int attempt = 0; attempt < 100 && !out; ++attempt) {
    partial = kPartialPrefix + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    out = Fd(::openat(to, partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out && errno != EEXIST) return errno;
  }
  if (!out) return EEXIST;
  struct stat out_st {};
  ::fstat(out.get(), &out_st);
  const FileId copy_id = id_of(out_st);
  auto fail = [&](int e) {
    out = Fd();
    unlink_if_same(to, partial, copy_id);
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
  }
  struct stat src {};
  // The copy counts only when the source did not change while it was read.
  if (::fstat(held.file.get(), &src) != 0) return fail(errno);
  if (!as_expected(src, expected) || copied != expected.size) return fail(ESTALE);
  ::fchmod(out.get(), src.st_mode & 07777);
  struct timespec times[2] = {src.st_atim, src.st_mtim};
  ::futimens(out.get(), times);
  if (::fsync(out.get()) != 0 || out.close() != 0) return fail(errno);
  int e = rename_no_replace(to, partial, to, name);
  if (e != 0) {
    unlink_if_same(to, partial, copy_id);
    return e;
  }
  // The final name must be on disk before the source may go.
  if (::fsync(to) != 0 && errno != EINVAL) {
    e = errno;
    unlink_if_same(to, name, copy_id);
    return e;
  }
  if (!still_held(held, expected)) {
    unlink_if_same(to, name, copy_id);
    return ESTALE;
  }
  if (::unlinkat(held.folder.get(), held.name.c_str(), 0) != 0) {
    e = errno;
    unlink_if_same(to, name, copy_id);
    return e;
  }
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

std::optional<HeldFile> hold_regular_file(const std::string& path, const Expected& expected) {
  HeldFile h;
  std::string folder;
  if (!split_path(path, folder, h.name)) return std::nullopt;
  h.folder = open_folder_nofollow(folder);
  if (!h.folder) return std::nullopt;
  struct stat st {};
  // Looked at before it is opened: opening a FIFO or a device has effects.
  if (::fstatat(h.folder.get(), h.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !as_expected(st, expected))
    return std::nullopt;
  h.file = Fd(::openat(h.folder.get(), h.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!h.file) return std::nullopt;
  struct stat fst {};
  if (::fstat(h.file.get(), &fst) != 0 || id_of(fst) != id_of(st) || !as_expected(fst, expected)) return std::nullopt;
  h.path = path;
  h.id = id_of(fst);
  h.mode = fst.st_mode;
  return h;
}

bool still_held(HeldFile& held, const Expected& expected) {
  std::string folder, name;
  if (!split_path(held.path, folder, name)) return false;
  Fd dir = open_folder_nofollow(folder);
  if (!dir) return false;
  struct stat st {}, fst {};
  if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || id_of(st) != held.id) return false;
  if (::fstat(held.file.get(), &fst) != 0 || fst.st_nlink == 0 || !as_expected(fst, expected)) return false;
  held.folder = std::move(dir);
  held.name = name;
  return true;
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

int unlink_held(const HeldFile& held) {
  return ::unlinkat(held.folder.get(), held.name.c_str(), 0) == 0 ? 0 : errno;
}

bool name_taken(int folder_fd, const std::string& name) {
  struct stat st {};
  // Anything but a clear "no such entry" counts as taken.
  return ::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

int move_held_no_replace(HeldFile& held, const Expected& expected, int to, const std::string& name,
                         const std::function<bool(int64_t)>& on_block) {
  if (name.empty() || is_dot_piece(name) || name.find('/') != std::string::npos) return EINVAL;
  if (!still_held(held, expected)) return ESTALE;
  int e = rename_no_replace(held.folder.get(), held.name, to, name);
  if (e != EXDEV) return e;
  return copy_then_remove(held, expected, to, name, on_block);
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

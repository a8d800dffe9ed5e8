/*
 * Wraps Linux system calls for paths, file facts, moves, launching programs and picking fonts and
 * themes. File operations that return a string give an empty one on success and the system's error
 * text otherwise, while lookups give an empty optional or false. The path helpers build on one
 * another: real_path resolves through parent_folder, which first trims trailing separators. Moving
 * a file tries the cheapest way that cannot replace the target and falls back step by step to
 * copy_new. Opening a folder or URL goes through one launcher routine, whose result is followed by
 * a background thread.
 */
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/platform.h"

extern char** environ;

namespace platform {

namespace {

std::string err_text(int e) { return std::strerror(e); }

double mtime_of(const struct stat& st) {
  // A double holds present-day seconds in steps of about 0.24 microseconds, so the nanoseconds are
  // rounded; compare such times with a tolerance.
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

FileInfo info_of(const struct stat& st) {
  FileInfo fi;
  fi.size = static_cast<int64_t>(st.st_size);
  fi.mtime = mtime_of(st);
  fi.is_folder = S_ISDIR(st.st_mode);
  // True only for data from lstat: stat follows the link and describes what it points to.
  fi.is_link = S_ISLNK(st.st_mode);
  fi.device = static_cast<uint64_t>(st.st_dev);
  fi.inode = static_cast<uint64_t>(st.st_ino);
  return fi;
}

// Splits an absolute path into its pieces, dropping empty ones and ".".
std::vector<std::string> pieces(const std::string& path) {
  // ".." is kept for the caller to resolve: "/a//./../b/" gives "a", "..", "b".
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string p = path.substr(i, j - i);
    if (!p.empty() && p != ".") out.push_back(p);
    i = j + 1;
  }
  return out;
}

// Starts a program found on PATH and returns 0, or the errno of why it did
// not start (glibc reports a failed exec here, not in the child).
int spawn_detached(const std::vector<std::string>& argv, Launch& launch) {
  std::vector<char*> args;
  // The pointers borrow the strings of argv, which must stay unchanged until the spawn returns.
  // argv must hold at least the program's name.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) return rc;
  // Reaped in the background so it leaves no zombie, however long it runs
  // and whether or not anyone asks how it ended.
  auto ended = std::make_shared<std::atomic<Launch::State>>(Launch::State::Running);
  // pid and ended are captured by value because the thread outlives this call; the shared pointer
  // keeps the state alive even when every Launch is gone.
  std::thread([pid, ended] {
    int status = 0;
    pid_t r;
    do r = waitpid(pid, &status, 0);
    while (r < 0 && errno == EINTR);
    // An end by signal, a nonzero exit code and a failed wait all count as Failed.
    bool ok = r == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ended->store(ok ? Launch::State::Succeeded : Launch::State::Failed);
  }).detach();
  launch = Launch(ended);
  return 0;
}

}  // namespace

std::string systemtype() {
  struct utsname u {};
  if (uname(&u) == 0) return u.sysname;
  return "Linux";
}

int processor_count() {
  unsigned n = std::thread::hardware_concurrency();
  // The library reports 0 when the count is unknown; callers get at least 1.
  return n == 0 ? 1 : static_cast<int>(n);
}

std::string program_folder() {
  char buf[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) {
    char cwd[PATH_MAX + 1];
    return getcwd(cwd, PATH_MAX) ? std::string(cwd) : std::string("/");
  }
  // readlink writes no terminating zero; the buffer's extra byte leaves room for it.
  buf[n] = 0;
  return parent_folder(real_path(buf));
}

std::string home_folder() {
  const char* h = std::getenv("HOME");
  std::string home = (h && *h) ? h : "/";
  return real_path(home);
}

std::string real_path(const std::string& path) {
  std::string abs = path;
  // A relative path is taken from the current folder, and an empty one becomes that folder itself.
  if (abs.empty() || abs[0] != '/') {
    char cwd[PATH_MAX + 1];
    abs = std::string(getcwd(cwd, PATH_MAX) ? cwd : "/") + "/" + path;
  }
  char buf[PATH_MAX + 1];
  if (::realpath(abs.c_str(), buf)) return buf;
  // Not all of it exists (a broken link, say): resolve piece by piece.
  std::vector<std::string> todo = pieces(abs);
  // Reversed so that the next piece is at the back, where it can be popped and a link's pieces
  // pushed in its place.
  std::reverse(todo.begin(), todo.end());
  std::string out;  // without trailing separator; empty means "/"
  int links = 0;
  while (!todo.empty()) {
    std::string p = todo.back();
    todo.pop_back();
    if (p == "..") {
      out = parent_folder(out.empty() ? "/" : out);
      // Root is held as an empty string, so that appending "/" and a piece never doubles the
      // separator.
      if (out == "/") out.clear();
      continue;
    }
    std::string next = out + "/" + p;
    char target[PATH_MAX + 1];
    ssize_t n = readlink(next.c_str(), target, PATH_MAX);
    // readlink fails for a plain or missing entry, which is then kept as it is. The counter ends
    // link cycles: 39 links are followed, and later ones are kept as ordinary names.
    if (n > 0 && ++links < 40) {
      target[n] = 0;
      std::vector<std::string> more = pieces(target);
      // Pushed last piece first. With out at "/a" and a link "l" to "../b", ".." is popped first
      // and empties out, then "b" makes it "/b".
      for (auto it = more.rbegin(); it != more.rend(); ++it) todo.push_back(*it);
      // An absolute target starts again from root; a relative one continues from out, the folder
      // that holds the link.
      if (target[0] == '/') out.clear();
      continue;
    }
    out = next;
  }
  return out.empty() ? "/" : out;
}

std::string join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (a.back() == '/') return a + b;
  return a + "/" + b;
}

std::string without_trailing_separator(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string parent_folder(const std::string& path) {
  // Trimming first makes "/a/b/" give "/a" rather than "/a/b". "/a" and "/" both give "/", and a
  // bare "a" gives ".".
  const std::string p = without_trailing_separator(path);
  size_t i = p.rfind('/');
  if (i == std::string::npos) return ".";
  if (i == 0) return "/";
  return p.substr(0, i);
}

std::string base_name(const std::string& path) {
  // Root has no last piece, so "/" gives an empty string.
  const std::string p = without_trailing_separator(path);
  size_t i = p.rfind('/');
  return i == std::string::npos ? p : p.substr(i + 1);
}

bool path_has_prefix(const std::string& path, const std::string& prefix) {
  // Compares characters, not pieces: "/ab" has the prefix "/a" but not "/a/".
  return path.size() >= prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

bool paths_equal(const std::string& a, const std::string& b) { return a == b; }

std::vector<std::string> drive_roots() { return {"/"}; }

std::string with_separator(const std::string& path) {
  if (!path.empty() && path.back() == '/') return path;
  return path + OS_PATHSPLITE;
}

std::optional<FileInfo> lstat_path(const std::string& path) {
  struct stat st {};
  // Every failure gives nullopt, a denied permission as much as a missing entry.
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return info_of(st);
}

std::optional<FileInfo> stat_path(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return info_of(st);
}

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st {};
  // lstat makes a link count as existing even when its target is gone.
  return ::lstat(path.c_str(), &st) == 0;
}

std::string remove_file(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? std::string() : err_text(errno);
}

std::string remove_empty_folder(const std::string& path) {
  return ::rmdir(path.c_str()) == 0 ? std::string() : err_text(errno);
}

std::string make_folder(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) == 0 ? std::string() : err_text(errno);
}

std::string change_folder(const std::string& path) {
  return ::chdir(path.c_str()) == 0 ? std::string() : err_text(errno);
}

namespace {

// Copies into a new file that must not exist yet, flushes it and checks the size.
std::string copy_new(const std::string& source, const std::string& target) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return err_text(errno);
  struct stat st {};
  if (fstat(in, &st) != 0) {
    // Saved before close, which may overwrite errno.
    int e = errno;
    ::close(in);
    return err_text(e);
  }
  // O_EXCL fails on any existing entry, even a broken link. This early return therefore leaves the
  // target alone; only a file created here is unlinked further down. The umask may narrow the
  // mode.
  int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return err_text(e);
  }
  std::string error;
  std::vector<char> buf(1 << 20);
  int64_t written = 0;
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error = err_text(errno);
      break;
    }
    if (n == 0) break;
    ssize_t off = 0;
    // write may take only part of the block: if 300 of 1000 bytes go out, the next call starts at
    // offset 300 with 700 left.
    while (off < n) {
      ssize_t w = ::write(out, buf.data() + off, static_cast<size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        error = err_text(errno);
        break;
      }
      off += w;
    }
    // The break above leaves only the inner loop; this one stops the reading too.
    if (!error.empty()) break;
    written += n;
  }
  // The caller deletes the source after success, so the data must have reached the disk by then.
  if (error.empty() && ::fsync(out) != 0) error = err_text(errno);
  // close can report a late write error, which counts only if no earlier error is there to keep.
  if (::close(out) != 0 && error.empty()) error = err_text(errno);
  ::close(in);
  // st was read before the copy, so a source that grew or shrank meanwhile is noticed here.
  if (error.empty() && written != static_cast<int64_t>(st.st_size)) error = "size mismatch after copy";
  if (error.empty()) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    utimensat(AT_FDCWD, target.c_str(), times, 0);
  } else {
    ::unlink(target.c_str());
  }
  return error;
}

}  // namespace

std::string move_file_no_replace(const std::string& source, const std::string& target) {
#ifdef SYS_renameat2
  long rc = syscall(SYS_renameat2, AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), 1 /*RENAME_NOREPLACE*/);
  if (rc == 0) return {};
  int e = errno;
  // Other errors are final, among them EEXIST for a taken target. EINVAL and ENOSYS mean that this
  // kind of rename is unavailable, so a hard link is tried; EXDEV goes straight to the copy, since
  // links cannot cross file systems either.
  if (e != EXDEV && e != EINVAL && e != ENOSYS) return err_text(e);
  if (e != EXDEV) {
#endif
    // No atomic no-replace rename here: a hard link fails when the target exists.
    if (::link(source.c_str(), target.c_str()) == 0) {
      if (::unlink(source.c_str()) != 0) {
        // The source could not be removed, so the new name is withdrawn and the error reported.
        int e2 = errno;
        ::unlink(target.c_str());
        return err_text(e2);
      }
      return {};
    }
    // These errors mean that a link cannot be made here, and the copy takes over; others, such as
    // EEXIST, end the move.
    if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != ENOTSUP) return err_text(errno);
#ifdef SYS_renameat2
  }
#endif
  std::string error = copy_new(source, target);
  if (!error.empty()) return error;
  if (::unlink(source.c_str()) != 0) {
    int e3 = errno;
    ::unlink(target.c_str());
    return err_text(e3);
  }
  return {};
}

namespace {

// Whether PATH names an entry `program`: exec gives ENOENT also for a script
// whose interpreter is missing, which is a launcher that fails, not one that is absent.
bool on_path(const std::string& program) {
  const char* p = std::getenv("PATH");
  std::string dirs = p ? p : "";
  for (size_t i = 0;;) {
    size_t j = dirs.find(':', i);
    std::string dir = dirs.substr(i, j == std::string::npos ? std::string::npos : j - i);
    // An empty entry stands for the current folder: "/bin::/opt" looks in "/bin", "." and "/opt".
    if (exists(join(dir.empty() ? "." : dir, program))) return true;
    if (j == std::string::npos) return false;
    i = j + 1;
  }
}

}  // namespace

namespace {

OpenResult open_with_launcher(const std::string& what) {
  OpenResult r;
  r.launcher = "xdg-open";
  int e = spawn_detached({r.launcher, what}, r.launch);
  if (e == 0) return r;
  // ENOENT alone is ambiguous, so LauncherMissing also requires that no PATH folder has an entry
  // of that name.
  r.outcome = e == ENOENT && !on_path(r.launcher) ? OpenResult::Outcome::LauncherMissing
                                                  : OpenResult::Outcome::LauncherFailed;
  r.error = err_text(e);
  return r;
}

}  // namespace

OpenResult open_folder(const std::string& path) { return open_with_launcher(path); }

OpenResult open_url(const std::string& url) { return open_with_launcher(url); }

std::string resolve_font_family(const std::string& family, const std::vector<std::string>& installed) {
  std::vector<std::string> prefs;
  if (family == "宋体") prefs = {"SimSun", "Noto Serif CJK SC", "WenQuanYi Zen Hei", "Noto Sans CJK SC"};
  else if (family == "黑体") prefs = {"SimHei", "Noto Sans CJK SC", "WenQuanYi Zen Hei", "Noto Serif CJK SC"};
  else return family;
  // The order of prefs decides, not that of installed; with no match the requested name is
  // returned unchanged.
  for (const auto& p : prefs)
    if (std::find(installed.begin(), installed.end(), p) != installed.end()) return p;
  return family;
}

std::string theme_name(const std::vector<std::string>& available) {
  for (const char* t : {"winnative", "clam", "default"})
    if (std::find(available.begin(), available.end(), t) != available.end()) return t;
  // With none of the preferred themes present, the first available one is taken.
  return available.empty() ? "default" : available.front();
}

}  // namespace platform

// The one seam between the program and the operating system. Each function is
// written from what its callers expect; this body is POSIX, a Windows body
// would replace this folder alone.
//
// Layer: system. Owns files, folders, drives, processes and the network as
// the operating system offers them; no project includes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The path separator appended to stored folder paths ("\" on Windows).
inline const std::string OS_PATHSPLITE = "/";
// The operating system's name as the platform reports it.
std::string systemtype();
int processor_count();

// The real folder of the running executable.
std::string program_folder();
std::string home_folder();
// Absolute path with every link resolved, as far as it exists; a broken link
// resolves to where it points. Never throws.
std::string real_path(const std::string& path);
std::string join(const std::string& a, const std::string& b);
// Parent folder of an absolute path ("/" stays "/"); trailing separators ignored.
std::string parent_folder(const std::string& path);
// The last piece of a path, trailing separators ignored ("/" gives "").
std::string base_name(const std::string& path);
// The path without its trailing separators ("/" stays "/").
std::string without_trailing_separator(const std::string& path);

// Prefix test of paths: exact here (case-sensitive file system); ASCII
// letters compare without regard to case on Windows.
bool path_has_prefix(const std::string& path, const std::string& prefix);
bool paths_equal(const std::string& a, const std::string& b);

// Drive roots that exist: "A:" to "Z:" on Windows, the root "/" here.
std::vector<std::string> drive_roots();
// Appends the separator unless the path already ends with it ("/" stays "/").
std::string with_separator(const std::string& path);

enum class EntryType { File, Folder, Link, Other };
struct DirEntry {
  std::string name;
  EntryType type;  // links are reported as links, never followed
};
// Lists a folder without following links. Throws std::system_error when the
// folder cannot be listed.
std::vector<DirEntry> list_dir(const std::string& path);

struct FileInfo {
  int64_t size = 0;
  double mtime = 0;  // seconds since the epoch, with fraction
  bool is_folder = false;
  bool is_link = false;
  // Identity of the file itself: two paths with the same identity are one file
  // (a hard link, or the same folder reached twice through a bind mount).
  uint64_t device = 0;
  uint64_t inode = 0;
};
// Metadata of the entry itself (links not followed); nullopt when unreadable.
std::optional<FileInfo> lstat_path(const std::string& path);
// Metadata following links; nullopt when unreadable.
std::optional<FileInfo> stat_path(const std::string& path);
bool is_folder(const std::string& path);  // follows links
bool exists(const std::string& path);     // the entry itself, links not followed

// Each returns an empty text on success, else the system's error text.
std::string remove_file(const std::string& path);
std::string remove_empty_folder(const std::string& path);
std::string make_folder(const std::string& path);
// Moves a file to `target`, never replacing an existing entry, also across
// file systems (copy, flush, compare the size, then remove the source). On a
// failure nothing is lost and the source stays.
std::string move_file_no_replace(const std::string& source, const std::string& target);
// Changes the working folder of the process.
std::string change_folder(const std::string& path);

// A launcher program that was started and is not waited for. A thread of
// its own waits for its end, so it never stays behind as a zombie; the
// interface asks how it has ended so far without ever blocking.
class Launch {
 public:
  enum class State { Running, Succeeded, Failed };
  // Nothing started: nothing to wait for, nothing failed.
  Launch() = default;
  explicit Launch(std::shared_ptr<const std::atomic<State>> ended) : ended_(std::move(ended)) {}
  // Failed: it ended with an exit status other than 0, or by a signal.
  State state() const { return ended_ ? ended_->load() : State::Succeeded; }

 private:
  std::shared_ptr<const std::atomic<State>> ended_;
};

// Opens a folder in the file manager, without a shell and without waiting.
// What it can tell at once is whether the launcher program started; how the
// launcher ended (xdg-open runs, finds no file manager and exits with 3) is
// learnt later from `launch`.
struct OpenResult {
  enum class Outcome { Started, LauncherMissing, LauncherFailed };
  Outcome outcome = Outcome::Started;
  std::string launcher;  // the program asked to open it ("xdg-open")
  std::string error;     // the system's text when it did not start
  Launch launch;         // when it started
};
OpenResult open_folder(const std::string& path);
// Opens an address in the browser the same way.
OpenResult open_url(const std::string& url);

// Maps a Windows font family name ("宋体", "黑体") to the first installed family
// of a preference list; other names are returned unchanged.
std::string resolve_font_family(const std::string& family, const std::vector<std::string>& installed);

// The theme name used for the window (Windows uses "winnative").
std::string theme_name(const std::vector<std::string>& available);

}  // namespace platform

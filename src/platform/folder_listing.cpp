#include "platform/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform {

namespace {

[[noreturn]] void fail(int e, const std::string& path) { throw std::system_error(e, std::generic_category(), path); }

EntryType type_of(int dirfd, const char* name, unsigned char dt) {
  if (dt == DT_UNKNOWN) {
    struct stat st {};
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISREG(st.st_mode)) dt = DT_REG;
      else if (S_ISDIR(st.st_mode)) dt = DT_DIR;
      else if (S_ISLNK(st.st_mode)) dt = DT_LNK;
    }
  }
  if (dt == DT_REG) return EntryType::File;
  if (dt == DT_DIR) return EntryType::Folder;
  if (dt == DT_LNK) return EntryType::Link;
  return EntryType::Other;
}

// Reads the entries of an open folder; the listing counts only when readdir
// ended without an error, so a listing that breaks off never looks complete.
int read_entries(DIR* d, std::vector<DirEntry>& entries) {
  for (;;) {
    errno = 0;
    dirent* e = readdir(d);
    if (!e) break;
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    entries.push_back({n, type_of(dirfd(d), n, e->d_type)});
  }
  return errno;
}

}  // namespace

std::vector<DirEntry> list_dir(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (!d) fail(errno, path);
  std::vector<DirEntry> entries;
  int e = read_entries(d, entries);
  closedir(d);
  if (e != 0) fail(e, path);
  return entries;
}

FolderListing list_folder_nofollow(const std::string& path) {
  // A trailing separator would make open() follow a link in the last piece.
  const std::string p = without_trailing_separator(path);
  int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fail(errno, path);
  FolderListing out;
  DIR* d = fdopendir(fd);
  if (!d) {
    int e = errno;
    ::close(fd);
    fail(e, path);
  }
  int e = read_entries(d, out.entries);
  if (e == 0 && out.entries.empty()) {
    // Only an empty folder's time is wanted; read it from the open folder.
    struct stat st {};
    if (fstat(dirfd(d), &st) != 0) e = errno;
    out.mtime = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
  }
  closedir(d);
  if (e != 0) fail(e, path);
  return out;
}

}  // namespace platform

// A move into the archive folder across file systems, killed (SIGKILL) at
// moments spread over the copy and right after the final name appears: the
// whole content always stays under a real name, the source stays until the
// archive holds all of it, and a partial copy only ever has a hidden name,
// which the next archive run removes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "catalog/catalog.h"
#include "catalog/pathlevel.h"
#include "fixtures/fixtures.h"
#include "platform/platform.h"
#include "platform/safe_fs.h"
#include "review/cleanup_core.h"
#include "records.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int64_t kBlock = 1 << 20;
constexpr int64_t kBlocks = 256;
constexpr double kStamp = 1600000000.5;

void fill_block(std::vector<char>& b, int64_t k) {
  b.resize(kBlock);
  for (int64_t i = 0; i < kBlock; ++i) b[i] = static_cast<char>((i * 31 + k * 17) ^ (i >> 9));
}

void write_big(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::vector<char> b;
  for (int64_t k = 0; k < kBlocks; ++k) {
    fill_block(b, k);
    ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
  }
  ASSERT_EQ(std::fclose(f), 0);
  fixtures::set_mtime(path, kStamp);
}

// The file holds the whole content, to the last byte.
bool whole(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<char> want, got(kBlock);
  bool ok = true;
  for (int64_t k = 0; k < kBlocks && ok; ++k) {
    fill_block(want, k);
    ok = std::fread(got.data(), 1, got.size(), f) == got.size() && got == want;
  }
  ok = ok && std::fgetc(f) == EOF;
  std::fclose(f);
  return ok;
}

std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : platform::list_dir(folder)) out.push_back(e.name);
  return out;
}

bool is_partial(const std::string& name) { return name.rfind(platform::kPartialPrefix, 0) == 0; }

dev_t device_of(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_dev : 0;
}

// A new folder on another file system than `near`: below a folder of the
// machine that lies on another one, or else on a tmpfs mounted for the test.
class OtherFileSystemFolder {
 public:
  explicit OtherFileSystemFolder(const std::string& near) {
    const dev_t here = device_of(near);
    std::vector<std::string> bases = {"/dev/shm", "/run/shm", "/run", "/var/tmp", "/tmp"};
    if (const char* x = std::getenv("XDG_RUNTIME_DIR")) bases.insert(bases.begin(), x);
    for (const auto& b : bases) {
      if (device_of(b) == 0 || device_of(b) == here) continue;
      if (make_in(b)) return;
    }
    if (!make_in(near)) return;
    if (::mount("tamsel-test", path_.c_str(), "tmpfs", 0, "size=600m") == 0 && device_of(path_) != here) {
      mounted_ = true;
      return;
    }
    error_ = std::string("no second file system: ") + std::strerror(errno);
    ::rmdir(path_.c_str());
    path_.clear();
  }
  ~OtherFileSystemFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    if (mounted_) {
      ::umount2(path_.c_str(), MNT_DETACH);
      ::rmdir(path_.c_str());
    } else {
      fs::remove_all(path_, ec);
    }
  }
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  bool make_in(const std::string& base) {
    std::string t = base + "/tamsel-archive-XXXXXX";
    if (!::mkdtemp(t.data())) return false;
    path_ = platform::real_path(t);
    return true;
  }
  std::string path_, error_;
  bool mounted_ = false;
};

void write_catalogue(const std::string& db_path, const std::string& marked, const std::string& file) {
  catalog::Db db = catalog::open_connection(db_path);
  catalog::Fn_DB_Initial(db);
  reviewtest::mark_folder(db, marked);
  reviewtest::insert_record(db, file, std::string(128, 'a'), kStamp, kBlock * kBlocks, 2);
}

// The body of a child process that archives `file`.
[[noreturn]] void archive_and_exit(const std::string& db_path, const std::string& file, const std::string& archive) {
  int rc = 1;
  try {
    catalog::Db db = catalog::open_connection(db_path);
    review::CleanEvents events;
    events.archive_folder = [archive] { return std::optional<std::string>(archive); };
    rc = review::clean_files(db, "归档", {file}, events).done_counter == 1 ? 0 : 1;
  } catch (...) {
    rc = 2;
  }
  _exit(rc);
}

pid_t start_archive(const std::string& db_path, const std::string& file, const std::string& archive) {
  pid_t pid = fork();
  if (pid == 0) archive_and_exit(db_path, file, archive);
  return pid;
}

// Waits until the archive folder shows an entry for which `seen` holds, or
// the process ends; true in the first case.
bool wait_for_entry(pid_t pid, const std::string& archive, bool (*seen)(const std::string&)) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    for (const auto& n : entries(archive))
      if (seen(n)) return true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return false;
}

bool final_name(const std::string& n) { return n == "big.bin"; }
// The copy has begun, whatever name it is written under.
bool any_name(const std::string&) { return true; }

TEST(ArchiveKill, KilledAtAnyMomentLeavesTheSourceOrAWholeCopyAndNoPartialUnderARealName) {
  fixtures::TempDir dir;
  OtherFileSystemFolder other(dir.path());
  ASSERT_FALSE(other.path().empty()) << other.error();
  ASSERT_NE(device_of(other.path()), device_of(dir.path()));
  const std::string archive = other.path() + "/archive";
  fixtures::make_dirs(archive);
  const std::string marked = dir / "m/";
  fixtures::make_dirs(marked);
  const std::string source = marked + "big.bin";
  const std::string scanned = dir / "scanned.db";
  write_big(source);
  write_catalogue(scanned, marked, source);
  const std::string db = dir / "run.db";

  // Back to the state of the scan: the source whole, the archive empty.
  auto reset = [&] {
    for (const auto& n : entries(archive)) fs::remove(archive + "/" + n);
    if (!platform::exists(source)) write_big(source);
    // A killed run's log would replay its commits onto the fresh copy.
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(db + suffix);
    fs::copy_file(scanned, db, fs::copy_options::overwrite_existing);
  };

  // An unbroken run first: it moves the file and tells how long a copy takes.
  reset();
  pid_t pid = start_archive(db, source, archive);
  ASSERT_TRUE(wait_for_entry(pid, archive, any_name));
  const auto t0 = Clock::now();
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const double copy_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(platform::exists(source));
  EXPECT_EQ(entries(archive), std::vector<std::string>{"big.bin"});
  EXPECT_TRUE(whole(archive + "/big.bin"));

  int partial_left = 0;
  const double shares[] = {0.0, 0.15, 0.3, 0.45, 0.6, 0.75, 0.9, -1};
  for (double share : shares) {
    SCOPED_TRACE(share < 0 ? std::string("at the final name") : "at " + std::to_string(share) + " of the copy");
    reset();
    pid = start_archive(db, source, archive);
    if (share < 0) {
      wait_for_entry(pid, archive, final_name);
    } else {
      ASSERT_TRUE(wait_for_entry(pid, archive, any_name));
      std::this_thread::sleep_for(std::chrono::duration<double>(share * copy_seconds));
    }
    ::kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    bool archived_whole = false;
    for (const auto& n : entries(archive)) {
      if (is_partial(n)) {
        ++partial_left;
        continue;
      }
      EXPECT_EQ(n, "big.bin");
      EXPECT_TRUE(whole(archive + "/" + n)) << "a partial file under the real name " << n;
      archived_whole = archived_whole || whole(archive + "/" + n);
    }
    if (platform::exists(source)) {
      EXPECT_TRUE(whole(source));
      const auto fi = platform::lstat_path(source);
      ASSERT_TRUE(fi.has_value());
      EXPECT_NEAR(fi->mtime, kStamp, 1e-6);
    } else {
      EXPECT_TRUE(archived_whole) << "the source went before the archive held all of it";
    }

    // The next archive run clears what the killed one left: its partial copy
    // goes, a source it had taken out of its name is back, nothing is lost.
    {
      catalog::Db next = catalog::open_connection(db);
      review::CleanEvents events;
      events.archive_folder = [archive] { return std::optional<std::string>(archive); };
      EXPECT_TRUE(review::clean_files(next, "归档", {}, events).leftovers_kept.empty());
    }
    for (const auto& n : entries(archive)) EXPECT_FALSE(is_partial(n)) << n;
    for (const auto& n : entries(marked)) EXPECT_EQ(n, "big.bin");
    EXPECT_TRUE(platform::exists(source) ? whole(source) : whole(archive + "/big.bin"));
  }
  // A kill that never met a copy in progress would prove nothing.
  EXPECT_GT(partial_left, 0);
}

// Killed with the whole copy under its final name and the source taken out
// of its own: both copies stay, and the next run gives the source its name.
TEST(ArchiveKill, KilledBeforeTheSourceIsUnlinkedKeepsBothCopiesAndTheNextRunNamesTheSource) {
  fixtures::TempDir dir;
  OtherFileSystemFolder other(dir.path());
  ASSERT_FALSE(other.path().empty()) << other.error();
  const std::string archive = other.path() + "/archive";
  fixtures::make_dirs(archive);
  const std::string marked = dir / "m/";
  fixtures::make_dirs(marked);
  const std::string source = marked + "big.bin";
  const std::string db = dir / "cat.db";
  write_big(source);
  write_catalogue(db, marked, source);

  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(p[0]);
    platform::set_removal_seam([ready = p[1]](platform::RemovalMoment m, const platform::HeldFile&) {
      if (m != platform::RemovalMoment::BeforeUnlink) return;
      const char c = 1;
      if (::write(ready, &c, 1) != 1) _exit(4);
      for (;;) ::pause();
    });
    archive_and_exit(db, source, archive);
  }
  ::close(p[1]);
  char c = 0;
  ASSERT_EQ(::read(p[0], &c, 1), 1) << "the archive never reached the unlink";
  ::close(p[0]);
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);

  const std::string hidden = platform::kRemovingPrefix + "big.bin";
  EXPECT_EQ(entries(archive), std::vector<std::string>{"big.bin"});
  EXPECT_TRUE(whole(archive + "/big.bin"));
  EXPECT_EQ(entries(marked), std::vector<std::string>{hidden});
  EXPECT_TRUE(whole(marked + hidden));

  catalog::Db next = catalog::open_connection(db);
  review::CleanEvents events;
  events.archive_folder = [archive] { return std::optional<std::string>(archive); };
  EXPECT_TRUE(review::clean_files(next, "归档", {}, events).leftovers_kept.empty());
  EXPECT_EQ(entries(marked), std::vector<std::string>{"big.bin"});
  EXPECT_TRUE(whole(source));
  EXPECT_EQ(entries(archive), std::vector<std::string>{"big.bin"});
  EXPECT_TRUE(whole(archive + "/big.bin"));
}

}  // namespace

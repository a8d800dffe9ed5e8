// The program itself started on a prepared program folder: a catalogue that
// cannot be used ends it with the "系统错误" box, read from the screen through
// the TAMSEL_BOX_LOG seam of the tests' build of the program, and leaves the
// catalogue as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "ui/window.h"
#include "app/startup.h"
#include "catalog/catalog.h"
#include "fixtures/fixtures.h"
#include "tk/tk.h"

namespace fs = std::filesystem;

namespace {

const uid_t kNobody = 65534;

struct ShownBox {
  std::string title, icon, message;
};

struct Outcome {
  int status = -1;
  std::vector<ShownBox> boxes;
  std::string stderr_text;
};

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A program folder holding the program, as it ships.
class ProgramFolder {
 public:
  explicit ProgramFolder(const char* build = TAMSEL_PROGRAM) {
    // Reachable by the unprivileged user some cases run as.
    chmod(dir_.path().c_str(), 0755);
    chmod(home_.path().c_str(), 0755);
    chmod(run_.path().c_str(), 0777);
    std::error_code ec;
    fs::create_hard_link(build, program(), ec);
    if (ec) fs::copy_file(build, program());
  }
  const std::string& path() const { return dir_.path(); }
  std::string program() const { return dir_ / "tamseldupfilekiller"; }
  std::string catalogue() const { return dir_ / "tamseldupfilekiller.db"; }
  const std::string& home() const { return home_.path(); }

  std::string box_log() const { return run_ / "boxes"; }

  // Starts the program, as root or as an ordinary user, and waits for its end.
  Outcome run(bool as_nobody) const {
    const std::string log = box_log(), err = run_ / "stderr";
    const pid_t pid = start(as_nobody);
    Outcome out;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::string text = read_all(log);
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t nul; (nul = text.find('\0', start)) != std::string::npos; start = nul + 1)
      fields.push_back(text.substr(start, nul - start));
    for (size_t i = 0; i + 2 < fields.size(); i += 3) out.boxes.push_back({fields[i], fields[i + 1], fields[i + 2]});
    out.stderr_text = read_all(err);
    fs::remove(log);
    return out;
  }

  // Starts the program with the box log asked for; the caller waits for it.
  pid_t start(bool as_nobody) const {
    const std::string log = box_log(), err = run_ / "stderr";
    std::string xauth;
    if (const char* a = std::getenv("XAUTHORITY"); a && *a && as_nobody) {
      // The display's cookie, readable by the user the program runs as.
      xauth = run_ / "Xauthority";
      fs::copy_file(a, xauth);
      chmod(xauth.c_str(), 0644);
    }
    pid_t pid = fork();
    if (pid == 0) {
      int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (fd >= 0) dup2(fd, 2);
      setenv("TAMSEL_BOX_LOG", log.c_str(), 1);
      setenv("HOME", home_.path().c_str(), 1);
      if (!xauth.empty()) setenv("XAUTHORITY", xauth.c_str(), 1);
      // Should a broken start-up get as far as its web requests, they end at
      // a closed local port.
      setenv("https_proxy", "http://127.0.0.1:9", 1);
      setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
      unsetenv("no_proxy");
      unsetenv("NO_PROXY");
      if (as_nobody && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(126);
      std::string prog = program();
      execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }

 private:
  fixtures::TempDir dir_;
  fixtures::TempDir home_;
  fixtures::TempDir run_;
};

// A catalogue with rows, made as the program makes it; `wal` false leaves it
// in the rollback-journal mode of catalogues of earlier versions.
void make_catalogue(const std::string& path, bool wal) {
  catalog::Db db(path);
  db.exec(wal ? "PRAGMA journal_mode = WAL;" : "PRAGMA journal_mode = DELETE;");
  catalog::Fn_DB_Initial(db);
  catalog::Transaction tx(db);
  catalog::Stmt ins = db.prepare("insert into target_file (filename, pathname, filesize) values (?, '/d/', ?)");
  for (int i = 0; i < 2000; ++i) {
    ins.reset();
    ins.bind(1, "/d/file" + std::to_string(i) + std::string(40, 'x')).bind(2, i).run();
  }
  tx.commit();
}

std::string not_a_database(const ProgramFolder& f, const std::string& reason) {
  return "数据库初始失败！\n请删除 " + f.path() + " 目录下的数据文件。\n" + reason;
}
std::string folder_not_writable(const ProgramFolder& f) {
  return "无法创建数据文件！\n请检查 " + f.path() + " 目录的写入权限。";
}
std::string file_not_writable(const ProgramFolder& f) {
  return "无法创建数据文件！\n请检查 " + f.catalogue() + " 的写入权限。";
}
std::string in_use(const ProgramFolder& f) {
  return "数据文件正被其他程序使用！\n请关闭正在使用 " + f.catalogue() + " 的程序后再启动本软件。\n数据库被其他程序锁定";
}
std::string in_use_by_copy(const ProgramFolder& f) {
  return "本软件已在运行！\n数据文件 " + f.catalogue() + " 正被另一个运行中的本软件使用，请先关闭它。";
}

std::string random_bytes(size_t n) {
  std::mt19937 gen(11);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// Holds the catalogue's write lock from this process, as another program would.
struct ExclusiveHolder {
  catalog::Db db;
  explicit ExclusiveHolder(const std::string& path) : db(path) { db.exec("BEGIN EXCLUSIVE;"); }
};

// A child process, ended on every way out of a test, a failed assertion included.
struct KilledAtEnd {
  pid_t pid;
  ~KilledAtEnd() { kill_now(); }
  void kill_now() {
    if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
    pid = 0;
  }
};

// The catalogue and the donation picture stay writable; the folder beside them does not.
void read_only_folder_writable_catalogue(const ProgramFolder& f, bool wal) {
  make_catalogue(f.catalogue(), wal);
  fixtures::write_file(f.path() + "/tamseldonate.gif", "old picture");
  chmod(f.catalogue().c_str(), 0666);
  chmod((f.path() + "/tamseldonate.gif").c_str(), 0666);
  chmod(f.path().c_str(), 0555);
}

struct Case {
  const char* name;
  std::function<void(const ProgramFolder&)> prepare;
  bool as_nobody;
  // Whether this process holds the catalogue's write lock during the run.
  bool held;
  std::function<std::string(const ProgramFolder&)> message;
};

}  // namespace

TEST(ProgramStartup, UnusableCatalogueShowsSystemErrorAndIsLeftAsItWas) {
  const Case cases[] = {
      {"random bytes",
       [](const ProgramFolder& f) { fixtures::write_file(f.catalogue(), random_bytes(8192)); }, false, false,
       [](const ProgramFolder& f) { return not_a_database(f, "数据文件已损坏或不是数据库"); }},
      {"text file",
       [](const ProgramFolder& f) {
         std::string text;
         for (int i = 0; i < 200; ++i) text += "第 " + std::to_string(i) + " 行：这不是数据库。\n";
         fixtures::write_file(f.catalogue(), text);
       },
       false, false, [](const ProgramFolder& f) { return not_a_database(f, "数据文件已损坏或不是数据库"); }},
      {"truncated catalogue",
       [](const ProgramFolder& f) {
         make_catalogue(f.catalogue(), true);
         fs::resize_file(f.catalogue(), fs::file_size(f.catalogue()) / 2);
       },
       false, false, [](const ProgramFolder& f) { return not_a_database(f, "数据文件已损坏或不是数据库"); }},
      {"folder in the catalogue's place",
       [](const ProgramFolder& f) { fixtures::make_dirs(f.catalogue() + "/inside"); }, false, false,
       [](const ProgramFolder& f) { return not_a_database(f, "无法打开数据文件"); }},
      {"catalogue written by another process",
       [](const ProgramFolder& f) { make_catalogue(f.catalogue(), true); }, false, true, in_use},
      {"catalogue of an earlier version written by another process",
       [](const ProgramFolder& f) { make_catalogue(f.catalogue(), false); }, false, true, in_use},
      {"read-only program folder without a catalogue",
       [](const ProgramFolder& f) { chmod(f.path().c_str(), 0555); }, true, false, folder_not_writable},
      {"read-only program folder, writable catalogue",
       [](const ProgramFolder& f) { read_only_folder_writable_catalogue(f, true); },
       true, false, folder_not_writable},
      {"read-only program folder, writable catalogue of an earlier version",
       [](const ProgramFolder& f) { read_only_folder_writable_catalogue(f, false); },
       true, false, folder_not_writable},
      {"read-only catalogue",
       [](const ProgramFolder& f) {
         make_catalogue(f.catalogue(), true);
         chmod(f.catalogue().c_str(), 0444);
         chmod(f.path().c_str(), 0777);
       },
       true, false, file_not_writable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramFolder f;
    c.prepare(f);
    bool was_file = fs::is_regular_file(f.catalogue());
    std::string before = was_file ? read_all(f.catalogue()) : "";
    // Taken after the read: closing any descriptor of the file would drop
    // this process's SQLite locks on it.
    std::optional<ExclusiveHolder> holder;
    if (c.held) holder.emplace(f.catalogue());
    Outcome out = f.run(c.as_nobody);
    EXPECT_EQ(out.status, 1) << out.stderr_text;
    EXPECT_EQ(out.boxes.size(), 1u) << out.stderr_text;
    if (!out.boxes.empty()) {
      EXPECT_EQ(out.boxes[0].title, "系统错误");
      EXPECT_EQ(out.boxes[0].icon, "::tk::icons::warning");
      EXPECT_EQ(out.boxes[0].message, c.message(f));
    }
    holder.reset();
    if (was_file)
      EXPECT_EQ(read_all(f.catalogue()), before);
    else
      EXPECT_EQ(fs::exists(f.catalogue()), fs::is_directory(f.catalogue()));
    chmod(f.path().c_str(), 0755);
  }
}

// Only the tests' build answers its boxes by itself: the shipped program
// carries no trace of the seam, neither its variable nor its command.
TEST(ProgramStartup, OnlyTheTestsBuildCarriesTheBoxSeam) {
  const std::pair<const char*, bool> builds[] = {{TAMSEL_SHIPPED_PROGRAM, false}, {TAMSEL_PROGRAM, true}};
  for (const auto& [path, has_seam] : builds) {
    SCOPED_TRACE(path);
    std::string bytes = read_all(path);
    ASSERT_GT(bytes.size(), 100000u);
    for (const char* trace : {"TAMSEL_BOX_LOG", "tamsel_record_box"})
      EXPECT_EQ(bytes.find(trace) != std::string::npos, has_seam) << trace;
  }
}

// Whether a message box titled `title` stands on the display.
bool box_on_screen(const std::string& title) {
  FILE* p = popen("xwininfo -root -tree 2>/dev/null", "r");
  if (!p) return false;
  std::string out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out.find("\"" + title + "\": (\"__tk__messagebox\"") != std::string::npos;
}

// With the box log asked for, the user's program still leaves its boxes to
// the user: its start-up box stands on the screen, unanswered, and no log is
// written.
TEST(ProgramStartup, TheShippedProgramAnswersNoBoxByItself) {
  ProgramFolder f(TAMSEL_SHIPPED_PROGRAM);
  fixtures::write_file(f.catalogue(), "not a database");
  const pid_t pid = f.start(false);
  ASSERT_GT(pid, 0);
  bool shown = false, running = true;
  int status = 0;
  for (int i = 0; i < 1200 && !shown && running; ++i) {
    shown = box_on_screen("系统错误");
    running = waitpid(pid, &status, WNOHANG) == 0;
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (running) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(shown);
  EXPECT_TRUE(running) << "ended with " << status;
  EXPECT_FALSE(fs::exists(f.box_log()));
}

// The first copy is the program in this process, with its window.
class SecondCopyTest : public fixtures::AppTest {
 protected:
  void SetUp() override { start_in_setup = false; }
};

TEST_F(SecondCopyTest, SecondCopyIsRefusedWhileTheFirstRunsOn) {
  ProgramFolder f;
  app::StartOptions opts{f.path(), f.home(), false};
  boxes.install();
  ASSERT_EQ(app::startup(opts), 0);
  tk::update();
  fixtures::conn().exec("insert into target_path (pathname) values ('/kept/');");
  std::string before = read_all(f.catalogue());

  Outcome out = f.run(false);
  EXPECT_EQ(out.status, 1) << out.stderr_text;
  ASSERT_EQ(out.boxes.size(), 1u) << out.stderr_text;
  EXPECT_EQ(out.boxes[0].title, "系统错误");
  EXPECT_EQ(out.boxes[0].message, in_use_by_copy(f));
  EXPECT_NE(out.boxes[0].message.find("本软件已在运行"), std::string::npos);
  EXPECT_EQ(read_all(f.catalogue()), before);
  // The first copy keeps its catalogue and goes on writing it.
  fixtures::conn().exec("insert into target_path (pathname) values ('/after/');");
  EXPECT_EQ(fixtures::conn().query_int("select count(*) from target_path"), 2);
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(SecondCopyTest, LockEndsWithItsProcessNotWithProgramsItStarted) {
  ProgramFolder f;
  // A copy in a child process, killed without a chance to clean up.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t first = fork();
  KilledAtEnd end_first{first};
  if (first == 0) {
    catalog::Catalog cat;
    catalog::Fn_DB_load(cat, f.path());
    char ok = cat.conn.is_open() ? '1' : '0';
    if (write(ready[1], &ok, 1) != 1) _exit(2);
    for (;;) pause();
  }
  close(ready[1]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  ASSERT_EQ(ok, '1');
  Outcome refused = f.run(false);
  EXPECT_EQ(refused.status, 1);
  ASSERT_EQ(refused.boxes.size(), 1u) << refused.stderr_text;
  EXPECT_EQ(refused.boxes[0].message, in_use_by_copy(f));
  end_first.kill_now();

  // The next copy starts; a program it starts (a file manager, a browser)
  // outlives it, and the copy after it starts all the same.
  app::StartOptions opts{f.path(), f.home(), false};
  boxes.install();
  ASSERT_EQ(app::startup(opts), 0);
  EXPECT_TRUE(boxes.boxes.empty());
  pid_t helper = 0;
  const char* argv[] = {"sleep", "60", nullptr};
  ASSERT_EQ(posix_spawnp(&helper, "sleep", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
  KilledAtEnd end_helper{helper};
  app::teardown();
  boxes.install();
  EXPECT_EQ(app::startup(opts), 0);
  EXPECT_TRUE(boxes.boxes.empty());
}

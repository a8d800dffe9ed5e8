// windowscan: a scan through the real window's "扫描全部" button against the
// same scan run by the engine alone (as scanbench runs it), in alternating
// rounds in one process, each on a fresh catalogue: what the window adds.
//
//   windowscan [--rounds N] [--cores N] [--readers N] FOLDER
//
// Run under xvfb-run. The program folders are made in the temporary folder
// and removed at the end.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/session.h"
#include "app/startup.h"
#include "catalog/catalog.h"
#include "platform/platform.h"
#include "scan/dupcount.h"
#include "scan/engine.h"
#include "tk/tk.h"
#include "ui/browse.h"
#include "ui/state.h"
#include "ui/tab_db.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Discards the texts, so that the engine's round spends no time on display; pause() still waits,
// in steps of 2 ms, and ends early once done() is true.
class Quiet : public scan::Progress {
 public:
  void status(const std::string&) override {}
  void log(const scan::LogEntry&) override {}
  void log_list(const std::vector<scan::LogEntry>&) override {}
  void pause(double s, const std::function<bool()>& done) override {
    auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    while (Clock::now() < end && !done()) usleep(2000);
  }
};

// Times run_scan alone, with the duplicate count it is handed: opening the catalogue, making its
// schema and storing the folder come before the clock starts.
double engine_round(const fs::path& dir, const std::string& folder, int cores, int readers) {
  const std::string file = (dir / "engine.db").string();
  {
    catalog::Db db = catalog::open_connection(file);
    catalog::Fn_DB_Initial(db);
    catalog::Stmt ins = db.prepare("insert into target_path (pathname) values (?)");
    ins.bind(1, folder);
    ins.run();
    db.commit();
    std::atomic<int32_t> stop{0};
    std::string prefix;
    Quiet q;
    const scan::Context ctx{stop, prefix, q};
    const auto t0 = Clock::now();
    // The minimum size 0 matches filesize_min in window_round; change both together, or the two
    // sides count different work.
    scan::run_scan(db, {folder}, cores, readers, ctx, {}, [&] { scan::count_duplicates(db, 0, scan::scan_stamp()); });
    const double s = seconds_since(t0);
    // Removed while db is still open: Linux keeps the data until the close, which falls outside
    // the measured time, and the next round finds no file of that name.
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file + suffix);
    return s;
  }
}

// Starts the whole program on an emptied program folder, presses its scan button and tears it down
// again. Start-up and teardown stay outside the measured time; the home folder is kept from round
// to round.
double window_round(const fs::path& dir, const std::string& folder, int cores, int readers) {
  const fs::path program = dir / "program", home = dir / "home";
  fs::remove_all(program);
  fs::create_directories(program);
  fs::create_directories(home);
  app::StartOptions opts;
  opts.program_folder = program.string();
  opts.home_folder = home.string();
  opts.network = false;
  if (app::startup(opts) != 0) {
    std::fprintf(stderr, "start-up failed\n");
    std::exit(1);
  }
  ui::State& st = app::session().state;
  // Set after start-up, so that these values replace whatever it put there and the window scans
  // with the engine round's cores and readers.
  st.settings.int_Cores = cores;
  st.settings.int_ReadCores = readers;
  st.settings.filesize_min = 0;
  {
    catalog::Stmt ins = st.catalog.conn.prepare("insert into target_path (pathname) values (?)");
    ins.bind(1, folder);
    ins.run();
    st.catalog.conn.commit();
  }
  ui::DBMark_reload(st);
  // Handles the events still pending from start-up and the reload, so that their drawing is not
  // charged to the scan.
  tk::update();
  const auto t0 = Clock::now();
  // Tk's invoke returns when the button's command has ended; the update after it brings the
  // drawing still due into the measured time.
  tk::call({ui::Button_DB_ScanAll, "invoke"});
  tk::update();
  const double s = seconds_since(t0);
  app::teardown();
  return s;
}

// Takes a copy, since sorting in place would break the order of the rounds. An even count gives
// the upper middle value: 1, 2, 3, 4 gives 3.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3, cores = platform::processor_count(), readers = platform::processor_count();
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // A missing value becomes an empty string, which atoi reads as 0.
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--rounds") rounds = std::atoi(next().c_str());
    else if (a == "--cores") cores = std::atoi(next().c_str());
    else if (a == "--readers") readers = std::atoi(next().c_str());
    else if (!a.empty() && a[0] != '-' && folder.empty()) folder = a;
    else {
      std::fprintf(stderr, "usage: windowscan [--rounds N] [--cores N] [--readers N] FOLDER\n");
      return 2;
    }
  }
  // Tk needs an X display; checked here, before any folder is made.
  if (folder.empty() || !std::getenv("DISPLAY")) {
    std::fprintf(stderr, "usage: xvfb-run windowscan [--rounds N] [--cores N] [--readers N] FOLDER\n");
    return 2;
  }
  folder = platform::with_separator(platform::real_path(folder));
  // The process id keeps runs at the same time out of each other's folders.
  const fs::path dir = fs::temp_directory_path() / ("windowscan_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Answers message boxes at once, so that none waits for a user while the clock runs.
  tk::set_message_box_hook([](const tk::MessageBox&) { return std::string("ok"); });
  std::vector<double> engine, window, extra;
  for (int r = 0; r < rounds; ++r) {
    engine.push_back(engine_round(dir, folder, cores, readers));
    window.push_back(window_round(dir, folder, cores, readers));
    // Rounds of 5.0/5.4, 7.0/7.3 and 6.0/6.5 s give differences of 0.4, 0.3 and 0.5: their median
    // is 0.4, while the medians 6.0 and 6.5 differ by 0.5.
    extra.push_back(window.back() - engine.back());
    std::printf("round %d: engine %.2f s, window %.2f s\n", r + 1, engine.back(), window.back());
  }
  // The load of a shared machine moves both runs of a round alike: the
  // median of the rounds' own differences is the steadier figure.
  std::printf("medians: engine %.2f s, window %.2f s, window - engine %+.2f s (of the rounds: %+.3f s)\n",
              median(engine), median(window), median(window) - median(engine), median(extra));
  std::error_code ec;
  // With an error code, a failed removal does not throw once the figures are printed.
  fs::remove_all(dir, ec);
  return 0;
}

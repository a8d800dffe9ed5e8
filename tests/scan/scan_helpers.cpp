/*
 * Runs real scans against a scratch SQLite catalogue and reads the result back for comparison. A
 * test marks a folder, passes its stored path to scan(), which runs the engine on the catalogue's
 * connection with duplicate counting as the last callback, and then takes the rows from records(),
 * keyed by filename. The Recorder collects the texts and log entries the engine reports. It shares
 * stop_flag with the engine through its context, so a stop raised in status() also ends pause()
 * and stays set until a test clears it.
 */
#include "scan_helpers.h"

#include <openssl/evp.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "catalog/catalog.h"
#include "scan/dupcount.h"

namespace scantest {

void PrintTo(const Record& r, std::ostream* os) {
  *os << "{id " << r.tp_rowid << ", " << r.pathname << ", " << (r.checksum ? r.checksum->substr(0, 8) : "NULL")
      << ", " << r.size << " B}";
}

Catalogue::Catalogue() {
  // Open to everyone, so the catalogue stays writable under AsNobody.
  chmod(dir_.path().c_str(), 0777);
  path = dir_ / "cat.db";
  db = catalog::open_connection(path);
  catalog::Fn_DB_Initial(db);
  // The -wal and -shm files are SQLite's companions to the database in WAL mode. Another user
  // needs write access to them too, which is why this follows the table creation.
  for (const char* ext : {"", "-wal", "-shm"}) chmod((path + ext).c_str(), 0666);
}

int64_t Catalogue::mark(const std::string& folder) {
  catalog::Stmt s = db.prepare("insert into target_path (pathname) values (?)");
  s.bind(1, folder + "/");
  s.run();
  return sqlite3_last_insert_rowid(db.handle());
}

std::map<std::string, Record> Catalogue::records() {
  std::map<std::string, Record> out;
  catalog::Stmt q = db.prepare(
      "select filename, tp_rowid, pathname, pathnamel1, pathnamel2, pathnamel3, pathnamel4, hashchecksum, "
      "modifytime, filesize, dup_count from target_file");
  while (q.step()) {
    Record r;
    r.tp_rowid = q.col_int(1);
    r.pathname = q.col_text(2);
    for (int i = 3; i < 7; ++i) r.levels.push_back(q.col_opt_text(i));
    r.checksum = q.col_opt_text(7);
    r.mtime = q.col_double(8);
    r.size = q.col_int(9);
    r.dup_count = q.col_opt_int(10);
    out[q.col_text(0)] = r;
  }
  return out;
}

std::string Catalogue::integrity() {
  catalog::Stmt q = db.prepare("PRAGMA integrity_check");
  return q.step() ? q.col_text(0) : "";
}

void Recorder::status(const std::string& text) {
  texts.push_back(text);
  // on_status runs before stop_when, so a hook can act on a text before that same text raises the
  // stop.
  if (on_status) on_status(text);
  if (stop_when && stop_when(text)) stop_flag.store(1);
}

void Recorder::pause(double seconds, const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    // Checked every 5 ms, so a stop or a finished job cuts the wait short.
    if (stop_flag.load() != 0 || done()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool Recorder::shown(const std::string& part) const {
  for (const auto& t : texts)
    if (t.find(part) != std::string::npos) return true;
  return false;
}

size_t Recorder::logged(const std::string& op) const {
  size_t n = 0;
  for (const auto& l : logs) n += l[0] == op;
  return n;
}

scan::ScanOutcome scan(Catalogue& c, const std::vector<std::string>& stored, Recorder& r, int cores, int readers) {
  return scan::run_scan(c.db, stored, cores, readers, r.ctx(), {},
                        [&] { scan::count_duplicates(c.db, 1, scan::scan_stamp()); });
}

std::string sha512_hex(const std::string& content) {
  unsigned char d[64];
  unsigned int len = 0;
  EVP_Digest(content.data(), content.size(), d, &len, EVP_sha512(), nullptr);
  return scan::hex_digest(d);
}

// The filesystem uid belongs to the thread, so other running threads keep their rights. Without
// root the call changes nothing.
AsNobody::AsNobody() { setfsuid(65534); }
AsNobody::~AsNobody() { setfsuid(0); }

}  // namespace scantest

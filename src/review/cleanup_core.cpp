#include "review/cleanup_core.h"

#include <algorithm>
#include <cerrno>

#include "catalog/format.h"
#include "catalog/stats.h"
#include "platform/platform.h"
#include "platform/safe_fs.h"
#include "review/logic.h"

namespace review {

namespace {

using platform::Expected;
using platform::HeldFile;

struct Run {
  Run(catalog::Db& d, const std::string& w, const CleanEvents& e) : db(d), W(w), events(e) {}
  catalog::Db& db;
  const std::string& W;
  const CleanEvents& events;
  int64_t filelist_count = 0;
  std::set<std::string> leaving;
  std::vector<std::string> marked;
  std::vector<std::string> done_path;
  // Files gone from their place whose records are not yet committed away.
  std::vector<std::string> uncommitted;
  int64_t bytes_since_status = 0;
  CleanOutcome out;
};

bool begin_write(catalog::Db& db) {
  try {
    db.exec("BEGIN IMMEDIATE");
    return true;
  } catch (const catalog::DbError&) {
    return false;
  }
}

void rollback_quietly(catalog::Db& db) {
  try {
    if (db.in_transaction()) db.rollback();
  } catch (const catalog::DbError&) {
    // The connection rolled back on its own.
  }
}

std::string progress_text(const Run& r) {
  using catalog::Fn_FormatComma;
  return "正在" + r.W + "重复文件，已" + r.W + " " + Fn_FormatComma(r.out.process_count) + "个文件，共" +
         Fn_FormatComma(r.filelist_count) + "，完成" + std::to_string(percent_of(r.out.process_count, r.filelist_count)) +
         "%";
}

// Commits what the run did so far, shows the progress text and takes the
// write lock again. False when that fails: the run must end.
bool checkpoint(Run& r) {
  try {
    r.db.commit();
  } catch (const catalog::DbError&) {
    rollback_quietly(r.db);
    return false;
  }
  r.uncommitted.clear();
  r.bytes_since_status = 0;
  try {
    if (r.events.status) r.events.status(progress_text(r));
    // A handler that ran inside the status text and left its work open keeps it.
    if (r.db.in_transaction()) r.db.commit();
    if (!begin_write(r.db)) return false;
    r.marked = marked_folders(r.db);
  } catch (const std::exception&) {
    rollback_quietly(r.db);
    return false;
  }
  return true;
}

// Follows the blocks of a large file: progress texts keep coming while it is read.
bool on_block(Run& r, int64_t n) {
  r.bytes_since_status += n;
  if (r.bytes_since_status < kStatusEveryBytes) return true;
  if (checkpoint(r)) return true;
  r.out.broke_off = true;
  return false;
}

bool usable_checksum(const std::string& c) { return !c.empty() && c != "error"; }

bool delete_one(Run& r, const std::string& path) {
  std::optional<FileRecord> rec = file_record(r.db, path);
  if (!rec || !usable_checksum(rec->hashchecksum) || !lies_in_marked(path, r.marked)) return false;
  const Expected fe{rec->filesize, rec->modifytime};
  std::optional<HeldFile> f = platform::hold_regular_file(path, fe);
  if (!f) return false;

  struct Candidate {
    std::string path;
    Expected expected;
  };
  std::vector<Candidate> candidates;
  {
    catalog::Stmt st = r.db.prepare(
        "select filename, filesize, modifytime from target_file where hashchecksum = ? and filename <> ? "
        "order by filename ;");
    st.bind(1, rec->hashchecksum).bind(2, path);
    while (st.step()) {
      std::string other = st.col_text(0);
      if (r.leaving.count(other) || st.col_int(1) != fe.size) continue;
      candidates.push_back({std::move(other), {st.col_int(1), st.col_double(2)}});
    }
  }
  auto block = [&r](int64_t n) { return on_block(r, n); };
  for (const Candidate& c : candidates) {
    std::optional<HeldFile> s = platform::hold_regular_file(c.path, c.expected);
    // A second path to the same file is no second copy.
    if (!s || s->id == f->id) continue;
    platform::FileLocks locks;
    if (!locks.lock({&*f, &*s}, kLockWaitSeconds)) return false;
    if (platform::compare_content(*f, *s, block) != platform::Compare::Same) return false;
    // Both paths walked again under the locks, right before the removal:
    // another copy of the program may have acted before they were had, and
    // nothing on either way may have become a link while the contents were
    // read. A copy that went meanwhile leaves the file to the next one.
    if (!platform::still_held(*f, fe)) return false;
    if (!platform::still_held(*s, c.expected)) continue;
    return platform::unlink_held(*f) == 0;
  }
  return false;
}

bool archive_one(Run& r, const std::string& path) {
  std::optional<std::string> folder = r.events.archive_folder ? r.events.archive_folder() : std::nullopt;
  if (!folder) return false;
  platform::Fd to = platform::open_folder_handle(*folder);
  if (!to) return false;
  std::optional<FileRecord> rec = file_record(r.db, path);
  if (!rec || !lies_in_marked(path, r.marked)) return false;
  const Expected fe{rec->filesize, rec->modifytime};
  std::optional<HeldFile> f = platform::hold_regular_file(path, fe);
  if (!f) return false;
  platform::FileLocks locks;
  if (!locks.lock({&*f}, kLockWaitSeconds)) return false;
  auto taken = [&to](const std::string& n) { return platform::name_taken(to.get(), n); };
  auto block = [&r](int64_t n) { return on_block(r, n); };
  // A name taken between the search and the move makes the search run again.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::optional<std::string> name = archive_name(f->name, taken);
    if (!name) return false;
    int e = platform::move_held_no_replace(*f, fe, to.get(), *name, block);
    if (e == 0) return true;
    if (e != EEXIST) return false;
  }
  return false;
}

// Drops the cache rows of the run's folders and commits. The records of
// files gone since the last commit are removed once more first: after a
// rollback they would be back, and where they are gone already this does
// nothing.
void finish(Run& r) {
  try {
    if (!r.db.in_transaction() && !begin_write(r.db)) return;
    for (const std::string& p : r.uncommitted) forget_file(r.db, p, r.done_path);
    for (const std::string& key : cache_keys_for(r.done_path)) catalog::path_stat_del_single(r.db, key, false);
    r.db.commit();
    r.uncommitted.clear();
  } catch (const std::exception&) {
    r.out.broke_off = true;
    rollback_quietly(r.db);
  }
}

}  // namespace

std::vector<std::string> marked_folders(catalog::Db& db) {
  catalog::Stmt st = db.prepare("select pathname from target_path ;");
  std::vector<std::string> out;
  while (st.step())
    if (!st.is_null(0) && !st.col_view(0).empty()) out.push_back(st.col_text(0));
  return out;
}

bool lies_in_marked(const std::string& path, const std::vector<std::string>& marked) {
  const std::string p = platform::with_separator(path);
  return std::any_of(marked.begin(), marked.end(),
                     [&p](const std::string& m) { return platform::path_has_prefix(p, platform::with_separator(m)); });
}

CleanOutcome clean_files(catalog::Db& db, const std::string& processtype, const std::vector<std::string>& filelist,
                         const CleanEvents& events) {
  Run r(db, processtype, events);
  r.filelist_count = static_cast<int64_t>(filelist.size());
  r.leaving.insert(filelist.begin(), filelist.end());
  const bool archive = processtype == "归档";
  try {
    // A handler that left its transaction open keeps its changes.
    if (db.in_transaction()) db.commit();
    if (!begin_write(db)) {
      r.out.catalogue_locked = true;
      return r.out;
    }
    r.marked = marked_folders(db);
  } catch (const catalog::DbError&) {
    rollback_quietly(db);
    r.out.catalogue_locked = true;
    return r.out;
  }

  for (const std::string& path : filelist) {
    ++r.out.process_count;
    bool process_ready = false;
    try {
      process_ready = archive ? archive_one(r, path) : delete_one(r, path);
      if (process_ready) {
        r.uncommitted.push_back(path);
        forget_file(db, path, r.done_path);
      }
    } catch (const std::exception&) {
      r.out.broke_off = true;
      rollback_quietly(db);
    }
    if (process_ready) {
      ++r.out.done_counter;
      r.out.process_result.emplace_back("\xEF\xB8\x8F已" + r.W, path, r.W);
    } else {
      ++r.out.fail_counter;
      r.out.process_result.emplace_back(r.W + "失败！", path, r.W);
    }
    if (r.out.broke_off) break;
    if (r.out.process_count % 10 == 0 && !checkpoint(r)) {
      r.out.broke_off = true;
      break;
    }
  }
  finish(r);
  // Failures sort before successes: U+FE0F follows the Chinese characters.
  std::sort(r.out.process_result.begin(), r.out.process_result.end());
  return r.out;
}

}  // namespace review

#include "review/cleanup_core.h"

#include <algorithm>
#include <cerrno>
#include <tuple>

#include <sqlite3.h>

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
  std::optional<platform::RemovalJournal> journal;
  CleanOutcome out;
};

// What a refused file tells: a failure cause, with the system's error
// number where the cause is the system's.
struct Refusal {
  FailCause cause = FailCause::None;
  int error = 0;
};
constexpr Refusal kDone{};

// The cause behind a reason of the file-system checks.
Refusal refusal_of(int e) {
  switch (e) {
    case 0: return kDone;
    case ENOENT: return {FailCause::Gone};
    case platform::kLinkOnPath:
    case ENOTDIR: return {FailCause::LinkOnPath};
    case platform::kNotAsRecorded: return {FailCause::Changed};
    case platform::kOpenForWriting: return {FailCause::OpenForWriting};
    case platform::kNoLease: return {FailCause::NoLease};
    case EIO: return {FailCause::Unreadable};
    default: return {FailCause::System, e};
  }
}

// The journal of a run lies beside its catalogue; a catalogue in memory has none.
std::optional<platform::RemovalJournal> journal_for(catalog::Db& db) {
  const char* file = sqlite3_db_filename(db.handle(), "main");
  if (!file || !*file) return std::nullopt;
  return platform::RemovalJournal(std::string(file) + "-removing");
}

// SQLite's code of a catalogue error; 0 for any other failure.
int code_of(const std::exception& e) {
  const auto* d = dynamic_cast<const catalog::DbError*>(&e);
  return d ? d->code() : 0;
}

// Takes the catalogue's write lock: 0, or SQLite's code of the failure.
int begin_write(catalog::Db& db) {
  try {
    db.exec("BEGIN IMMEDIATE");
    return 0;
  } catch (const catalog::DbError& e) {
    return e.code() ? e.code() : SQLITE_ERROR;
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
  } catch (const catalog::DbError& e) {
    r.out.catalogue_error = e.code();
    rollback_quietly(r.db);
    return false;
  }
  r.uncommitted.clear();
  r.bytes_since_status = 0;
  try {
    if (r.events.status) r.events.status(progress_text(r));
    // A handler that ran inside the status text and left its work open keeps it.
    if (r.db.in_transaction()) r.db.commit();
    if (int e = begin_write(r.db)) {
      r.out.catalogue_error = e;
      return false;
    }
    r.marked = marked_folders(r.db);
  } catch (const std::exception& e) {
    r.out.catalogue_error = code_of(e);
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

// The other copy was not there any more once the file was out of its name.
constexpr int kCopyLost = -1;

Refusal delete_one(Run& r, const std::string& path) {
  std::optional<FileRecord> rec = file_record(r.db, path);
  if (!rec) return {FailCause::NotInCatalogue};
  if (!usable_checksum(rec->hashchecksum)) return {FailCause::NotChecked};
  if (!lies_in_marked(path, r.marked)) return {FailCause::OutsideMarked};
  const Expected fe{rec->filesize, rec->modifytime};
  int why = 0;
  std::optional<HeldFile> f = platform::hold_regular_file(path, fe, &why);
  if (!f) return refusal_of(why);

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
  // Taken once the file is locked, and held to its removal: a writer that
  // opens the file meanwhile breaks it.
  platform::ReadLease lease;
  bool leased = false;
  auto block = [&r, &lease](int64_t n) { return lease.intact() && on_block(r, n); };
  for (const Candidate& c : candidates) {
    std::optional<HeldFile> s = platform::hold_regular_file(c.path, c.expected);
    // A second path to the same file, or the same file through another
    // mount, is no second copy.
    if (!s || platform::same_file_seen_twice(*f, *s)) continue;
    platform::FileLocks locks;
    if (!locks.lock({&*f, &*s}, kLockWaitSeconds)) return {FailCause::LockedByOtherCopy};
    if (!leased) {
      if (int e = lease.take(*f)) return refusal_of(e);
      leased = true;
    }
    switch (platform::compare_content(*f, *s, block)) {
      case platform::Compare::Same: break;
      case platform::Compare::Different: return {FailCause::Differs};
      case platform::Compare::Failed:
        if (!lease.intact()) return {FailCause::OpenForWriting};
        return {r.out.broke_off ? FailCause::Catalogue : FailCause::Unreadable};
    }
    // Both paths walked again under the locks, right before the removal:
    // another copy of the program may have acted before they were had, and
    // nothing on either way may have become a link while the contents were
    // read. A copy that went meanwhile leaves the file to the next one; the
    // file's own walk is the first step of its removal.
    if (!platform::still_held(*s, c.expected)) {
      if (!platform::still_held(*f, fe, &why)) return refusal_of(why);
      continue;
    }
    // Reached once more with the file out of its name: a view of the file
    // itself is gone then, a copy of its own is not.
    Candidate copy = c;
    auto copy_still_there = [&s, &copy] { return platform::still_held(*s, copy.expected) ? 0 : kCopyLost; };
    const int e = platform::remove_held(*f, fe, lease, copy_still_there, r.journal ? &*r.journal : nullptr);
    if (e == kCopyLost) return {FailCause::LastCopy};
    return refusal_of(e);
  }
  return {FailCause::LastCopy};
}

Refusal archive_one(Run& r, const std::string& path) {
  std::optional<std::string> folder = r.events.archive_folder ? r.events.archive_folder() : std::nullopt;
  if (!folder) return {FailCause::NoArchiveFolder};
  platform::Fd to = platform::open_folder_handle(*folder);
  if (!to) return {FailCause::NoArchiveFolder};
  std::optional<FileRecord> rec = file_record(r.db, path);
  if (!rec) return {FailCause::NotInCatalogue};
  if (!lies_in_marked(path, r.marked)) return {FailCause::OutsideMarked};
  const Expected fe{rec->filesize, rec->modifytime};
  int why = 0;
  std::optional<HeldFile> f = platform::hold_regular_file(path, fe, &why);
  if (!f) return refusal_of(why);
  platform::FileLocks locks;
  if (!locks.lock({&*f}, kLockWaitSeconds)) return {FailCause::LockedByOtherCopy};
  // A file being written is not moved. Where no lease can be had, a rename
  // within the file system still may (the writer goes on writing into the
  // moved file); a copy to another one may not.
  platform::ReadLease lease;
  const int leased = lease.take(*f);
  if (leased == platform::kOpenForWriting) return {FailCause::OpenForWriting};
  const platform::ReadLease* held_lease = leased == 0 ? &lease : nullptr;
  auto taken = [&to](const std::string& n) { return platform::name_taken(to.get(), n); };
  auto block = [&r](int64_t n) { return on_block(r, n); };
  // A name taken between the search and the move makes the search run again.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::optional<std::string> name = archive_name(f->name, taken);
    if (!name) return {FailCause::NoArchiveName};
    int e = platform::move_held_no_replace(*f, fe, to.get(), *name, block, held_lease,
                                           r.journal ? &*r.journal : nullptr);
    if (e == 0) return kDone;
    if (e == ECANCELED) return {r.out.broke_off ? FailCause::Catalogue : FailCause::System, e};
    if (e != EEXIST) return refusal_of(e);
  }
  return {FailCause::NoArchiveName};
}

// Gives back the names of files that a killed run left hidden, and, before
// an archive run, removes the partial copies no running copy is writing.
void tidy_after_killed_runs(Run& r, bool archive) {
  if (r.journal) {
    for (const std::string& folder : r.journal->folders())
      for (const platform::Leftover& l : platform::restore_leftovers(folder))
        if (!l.restored) {
          r.out.leftovers_kept.push_back(l.path);
          r.journal->keep(folder);
        }
    r.journal->clear();
  }
  if (!archive) return;
  std::optional<std::string> folder = r.events.archive_folder ? r.events.archive_folder() : std::nullopt;
  if (!folder) return;
  if (platform::Fd to = platform::open_folder_handle(*folder)) platform::remove_stale_partials(to.get());
}

// Drops the cache rows of the run's folders and commits. The records of
// files gone since the last commit are removed once more first: after a
// rollback they would be back, and where they are gone already this does
// nothing.
void finish(Run& r) {
  try {
    if (!r.db.in_transaction()) {
      if (int e = begin_write(r.db)) {
        r.out.broke_off = true;
        if (!r.out.catalogue_error) r.out.catalogue_error = e;
        return;
      }
    }
    for (const std::string& p : r.uncommitted) forget_file(r.db, p, r.done_path);
    for (const std::string& key : cache_keys_for(r.done_path)) catalog::path_stat_del_single(r.db, key, false);
    r.db.commit();
    r.uncommitted.clear();
  } catch (const std::exception& e) {
    r.out.broke_off = true;
    if (!r.out.catalogue_error) r.out.catalogue_error = code_of(e);
    rollback_quietly(r.db);
  }
  if (r.journal) r.journal->clear();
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
    if (int e = begin_write(db)) {
      r.out.catalogue_locked = true;
      r.out.catalogue_error = e;
      return r.out;
    }
    r.marked = marked_folders(db);
  } catch (const catalog::DbError& e) {
    rollback_quietly(db);
    r.out.catalogue_locked = true;
    r.out.catalogue_error = e.code();
    return r.out;
  }
  r.journal = journal_for(db);
  tidy_after_killed_runs(r, archive);

  for (const std::string& path : filelist) {
    ++r.out.process_count;
    Refusal refused{FailCause::Catalogue};
    try {
      refused = archive ? archive_one(r, path) : delete_one(r, path);
      if (refused.cause == FailCause::None) {
        r.uncommitted.push_back(path);
        forget_file(db, path, r.done_path);
      }
    } catch (const std::exception& e) {
      r.out.broke_off = true;
      if (!r.out.catalogue_error) r.out.catalogue_error = code_of(e);
      rollback_quietly(db);
    }
    if (refused.cause == FailCause::None) {
      ++r.out.done_counter;
      r.out.process_result.push_back({"\xEF\xB8\x8F已" + r.W, path, r.W});
    } else {
      ++r.out.fail_counter;
      if (refused.cause == FailCause::LastCopy) ++r.out.last_copies_kept;
      r.out.process_result.push_back({r.W + "失败！", path, r.W, refused.cause, refused.error});
    }
    if (r.out.broke_off) break;
    if (r.out.process_count % 10 == 0 && !checkpoint(r)) {
      r.out.broke_off = true;
      break;
    }
  }
  finish(r);
  // Failures sort before successes: U+FE0F follows the Chinese characters.
  std::sort(r.out.process_result.begin(), r.out.process_result.end(),
            [](const FileResult& a, const FileResult& b) { return std::tie(a.result, a.path) < std::tie(b.result, b.path); });
  return r.out;
}

}  // namespace review

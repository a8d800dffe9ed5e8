// The catalogue: one SQLite file beside the program holding the marked
// folders, the file records, the folder-statistics cache and the settings.
//
// Layer: catalogue. This folder owns the database, its schema, the settings
// store, path levels, folder statistics and formatting. It includes only
// platform/ and itself: no Tk, no widgets, no window state.
//
// Invariants every writer keeps:
//  1. Values always go in as bound parameters.
//  2. Bulk writes run inside one transaction (Transaction guard) that rolls
//     back on any failure, so the catalogue holds all of a batch or none.
//  3. "Under a folder" is decided by under_folder()/bind_under_folder() only:
//     the folder path is taken literally, never as a pattern.
//  4. The file runs in WAL mode with synchronous NORMAL, so a crash or a killed
//     process never damages it and readers in worker threads do not block the
//     writer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalog/db.h"

namespace catalog {

inline const std::string DB_FileName = "tamseldupfilekiller.db";

// The catalogue the window works on: its file, the interface thread's one
// connection (worker threads open their own) and the program's lock on it.
struct Catalog {
  std::string DB_File;
  Db conn;
  int lock_fd = -1;

  Catalog() = default;
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;
  // Gives the lock back: a later Catalog of this process may take it.
  ~Catalog();
};

// Why the catalogue cannot serve the program: the start-up message, which
// says what the user can do about it, and the code it failed with for the
// window to name in its own words after it (SQLite's extended result code,
// or an errno; both 0 where the message says all).
struct LoadFailure {
  std::string message;
  int sqlite_code = 0;
  int sys_errno = 0;
  bool empty() const { return message.empty(); }
};

// Opens `cat` on the catalogue in the program folder and takes the program's
// lock on it, held until `cat` is released or dies: a second copy of the
// program on the same catalogue is refused. A catalogue that cannot be
// opened, written or locked leaves conn closed and the file as it was; the
// reason is returned (empty on success).
LoadFailure Fn_DB_load(Catalog& cat, const std::string& program_folder);
// Closes conn, then gives up the lock.
void release_catalogue(Catalog& cat);
// The start-up failure for the catalogue `db_file` that failed with `e`, by
// its cause: in use, not writable (the file, or the folder that holds its
// journal files), a full or failing disk, damaged, no database at all or one
// whose tables are in the way of ours (the only cases in which deleting the
// file is the advice), or anything else.
LoadFailure catalogue_failure(const DbError& e, const std::string& db_file, const std::string& program_folder);
// A new connection to `path` with the catalogue's settings (for worker threads).
Db open_connection(const std::string& path);
// The catalogue's indexes as the program creates them. Rebuilt indexes are
// built from these texts, never from the text a catalogue stores: that text
// is the file's content and may have been edited to hold other statements.
struct OwnIndex {
  const char* name;
  const char* table;
  const char* column;
  const char* sql;
};
const std::vector<OwnIndex>& own_indexes();

// Creates missing tables and indexes, adds tp_rowid to an old target_file.
void Fn_DB_Initial(Db& db);
// Folder ids are filled at every scan start (ui's Fn_tprowid_update).
bool has_missing_folder_ids(Db& db);
// Gives every record without a folder id the id of the deepest marked folder
// that holds it, in one transaction; records under no marked folder keep NULL.
void fill_folder_ids(Db& db);

// SQL condition: `column` holds a path at or below `folder` (which ends with
// the separator). Takes two bound values, supplied by bind_under_folder.
std::string under_folder(std::string_view column);
// Binds the values of under_folder() at index i and i+1; returns i + 2.
int bind_under_folder(Stmt& st, int i, const std::string& folder);
// The least text greater than every text beginning with `prefix`.
std::string prefix_upper_bound(const std::string& prefix);

}  // namespace catalog

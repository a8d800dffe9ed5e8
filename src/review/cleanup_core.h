// Delete and archive without the window: the run that the review tab's two
// buttons start, over a list of files, on a catalogue handle given as an
// argument, so that tests and the benchmark can run it in processes of their
// own.
//
// What a run keeps:
//  1. It holds the catalogue's write lock (BEGIN IMMEDIATE, the busy timeout
//     honoured) whenever it touches a file. A catalogue that stays locked at
//     the start ends the run before anything is touched.
//  2. A file is acted on only when its path lies literally under a marked
//     folder, it is reached from the root without a link, and it is the
//     regular file of its record (size and time).
//  3. A file is deleted only while it and another copy (not part of this run,
//     not the same file under a second name or seen through another mount,
//     reached the same way) are locked against every other copy of the
//     program, have just been compared byte for byte, and their paths have
//     been walked again; and only while no process has it open for writing.
//     What is unlinked is the file taken out of its name and shown to be the
//     one compared, with the other copy reached again after that.
//  4. Archiving never replaces an entry of the archive folder, and a move
//     across file systems never shows a partial file under a real name.
//  5. Files that a killed run left under hidden names are given their names
//     back at the start of the next run, and partial copies that no running
//     copy of the program writes are removed from the archive folder.
//  6. The catalogue changes only for files that left their place. Changes are
//     committed before every status text (which lets other handlers run);
//     after a catalogue error no further file is touched, and the records of
//     the files already gone are removed once more.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalog/db.h"

namespace review {

// What a run needs of its surroundings.
struct CleanEvents {
  // A progress text. The catalogue has been committed before it, so a window
  // may run other handlers inside it.
  std::function<void(const std::string&)> status;
  // The archive folder as it is set at this moment; nullopt when not set.
  std::function<std::optional<std::string>()> archive_folder;
};

// Why a file was not deleted or archived.
enum class FailCause {
  None,
  NotInCatalogue,     // no record of it any more
  NotChecked,         // its record has no checksum to compare by
  OutsideMarked,      // not under a marked folder
  Gone,               // not on the disk
  LinkOnPath,         // a symbolic link on its path or in its place
  Changed,            // not what the scan saw, or replaced in the last instant
  Differs,            // its content and its copy's are no longer equal
  LastCopy,           // every other copy is selected too, gone or the file itself
  OpenForWriting,     // another program has it open for writing
  NoLease,            // whether another program writes it cannot be known
  LockedByOtherCopy,  // another running copy of the program holds it
  Unreadable,         // it or its copy could not be read
  NoArchiveFolder,    // the archive folder is not there
  NoArchiveName,      // every archive name for it is taken
  System,             // `error` holds the system's error number
  Catalogue,          // a catalogue error ended the run at this file
};

struct FileResult {
  std::string result;  // the log's result text
  std::string path;
  std::string op;  // the operation word
  FailCause cause = FailCause::None;
  int error = 0;  // with FailCause::System
};

struct CleanOutcome {
  bool catalogue_locked = false;  // the run never started: nothing was touched
  bool broke_off = false;         // a catalogue error ended the run early
  int catalogue_error = 0;        // SQLite's code for either of the two
  int64_t process_count = 0;
  int64_t done_counter = 0;
  int64_t fail_counter = 0;
  // Files kept as the last copy of their group (FailCause::LastCopy).
  int64_t last_copies_kept = 0;
  // One per attempted file, sorted as the log takes them: failures first,
  // each group in path order.
  std::vector<FileResult> process_result;
  // Files that a killed run left under a hidden name whose own name is taken
  // meanwhile: they stay where they are.
  std::vector<std::string> leftovers_kept;
};

// Bytes of one file read or copied between two progress texts.
inline constexpr int64_t kStatusEveryBytes = 64 << 20;
// How long a file locked by another copy of the program is waited for.
inline constexpr double kLockWaitSeconds = 10.0;

// Deletes ("删除") or archives ("归档") the files of `filelist` in order.
CleanOutcome clean_files(catalog::Db& db, const std::string& processtype, const std::vector<std::string>& filelist,
                         const CleanEvents& events);

// The marked folders' stored paths (each with its trailing separator).
std::vector<std::string> marked_folders(catalog::Db& db);
// `path` lies literally under one of `marked`, or is one of them.
bool lies_in_marked(const std::string& path, const std::vector<std::string>& marked);

}  // namespace review

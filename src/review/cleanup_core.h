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
//     not the same file under a second name, reached the same way) are locked
//     against every other copy of the program, have just been compared byte
//     for byte, and their paths have been walked again.
//  4. Archiving never replaces an entry of the archive folder, and a move
//     across file systems never shows a partial file under a real name.
//  5. The catalogue changes only for files that left their place. Changes are
//     committed before every status text (which lets other handlers run);
//     after a catalogue error no further file is touched, and the records of
//     the files already gone are removed once more.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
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

struct CleanOutcome {
  bool catalogue_locked = false;  // the run never started: nothing was touched
  bool broke_off = false;         // a catalogue error ended the run early
  int64_t process_count = 0;
  int64_t done_counter = 0;
  int64_t fail_counter = 0;
  // (result text, path, operation word) per attempted file, sorted as the log
  // takes them: failures first, each group in path order.
  std::vector<std::tuple<std::string, std::string, std::string>> process_result;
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

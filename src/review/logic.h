// The review tab's decisions as plain functions: the catalogue queries behind
// its three lists, the grouping and labelling of duplicate files, archive
// naming and the catalogue upkeep of delete and archive (the run itself is in
// review/cleanup_core.h). The handlers in ui/review_* do the widget work
// around them.
//
// Layer: engines (with scan/ and emptydirs/). Owns the review's queries,
// selection rules and cleanup core; includes platform/, catalog/ and the
// engines only: no Tk, no widgets, no window state.
//
// Every "at or below a folder" condition goes through catalog::under_folder:
// a folder path is taken literally, so D:/my_data/ never admits D:/myXdata/.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalog/db.h"

namespace review {

// ---- master folder tree ----------------------------------------------------

struct ChildFolder {
  std::string folder;  // full path with trailing separator
  std::string name;    // last path component
};
// The direct child folders of `level` under which a qualifying duplicate lies,
// in path order, each once.
std::vector<ChildFolder> master_level_children(catalog::Db& db, const std::string& level, int64_t filesize_min);
// The child folders of `level` that hold the given result folders (pure part).
std::vector<ChildFolder> child_folders_of(const std::string& level, const std::vector<std::string>& folders);

// One row of the tree before it is shown.
struct MasterRecord {
  int64_t dup_bytes = 0;
  int64_t dups = 0;
  int64_t subdirs = 0;
  int64_t bytes = 0;
  std::string name;
};
// Largest duplicate volume first; ties by the other numbers, then the name
// that sorts later first.
void sort_master_records(std::vector<MasterRecord>& records);

// The level above `level` when it is no marked folder: its parent folder with
// one trailing separator ("/" for a folder directly below the root).
std::string parent_level(const std::string& level);

// ---- related folders -------------------------------------------------------

struct RelatedEntry {
  int64_t shared_bytes = 0;
  int64_t shared_count = 0;
  std::string share;
  std::string folder;
  int64_t own_size = 0;
};
// Folders holding a copy of a qualifying duplicate under `master`, in path order.
std::vector<std::string> related_candidates(catalog::Db& db, const std::string& master, int64_t filesize_min);
// (shared count, shared bytes) of candidate `folder` against `master`.
std::pair<int64_t, int64_t> related_shared(catalog::Db& db, const std::string& folder, const std::string& master,
                                           int64_t filesize_min);
// Bytes of the file records directly in `folder`.
int64_t own_size(catalog::Db& db, const std::string& folder);
// Shared bytes as a whole percentage of the own size, halves to even; "0%"
// for an own size of 0.
std::string share_text(int64_t shared_bytes, int64_t own_size);
void sort_related(std::vector<RelatedEntry>& entries);
// Whole-number percentage of done / total (0 when total is 0).
int64_t percent_of(int64_t done, int64_t total);

// ---- duplicate file list ---------------------------------------------------

struct FileRow {
  std::string filename;
  std::string hashchecksum;
  int64_t filesize = 0;
};
// Every record of a checksum that a qualifying duplicate under `master` has.
std::vector<FileRow> master_only_rows(catalog::Db& db, const std::string& master, int64_t filesize_min);
// The groups that `master` and the records directly in `related` share.
std::vector<FileRow> master_relative_rows(catalog::Db& db, const std::string& master, const std::string& related,
                                          int64_t filesize_min);

// One row of the list as shown (and as the quick-selection rules read it).
struct CleanFile {
  std::string label;
  std::string path;
  int64_t row_id = 0;
  char cls = 'B';
};
// "C" under the related folder (when one is chosen), else "A" under the
// master folder, else "B"; exact prefix tests.
char class_letter(const std::string& path, const std::string& master, const std::string& related);
std::string sort_key(char cls, const std::string& path);
std::string short_checksum(const std::string& checksum);
// Groups the query rows by checksum and labels them; ids are 1-based row positions.
std::vector<CleanFile> group_rows(const std::vector<FileRow>& rows, const std::string& master,
                                  const std::string& related);

enum class Mode { Not1, Master, NotMaster, Relative, Toggle, None };
std::optional<Mode> mode_from_name(const std::string& name);
// The row ids a rule leaves selected, given the ids selected before.
std::vector<int64_t> apply_rule(Mode mode, const std::vector<CleanFile>& rows, const std::set<int64_t>& selected);

// ---- delete and archive ----------------------------------------------------

// Folder part of a full path: no trailing separator, the root keeps its own.
std::string folder_part(const std::string& path);
// Statistics-cache keys of the given folders and of every folder above them,
// each once, in sorted order.
std::vector<std::string> cache_keys_for(const std::vector<std::string>& folders);

// The name a file takes in the archive folder: its own when free, else
// stem_001ext ... stem_999ext; nullopt when all are taken. `taken` tells
// whether an entry of that name exists in the archive folder.
std::optional<std::string> archive_name(const std::string& name, const std::function<bool(const std::string&)>& taken);

// What the catalogue says about a file.
struct FileRecord {
  std::string hashchecksum;  // empty when NULL
  int64_t filesize = 0;
  double modifytime = 0;
};
std::optional<FileRecord> file_record(catalog::Db& db, const std::string& filename);
// Removes the record of a file that left its place and recounts its checksum.
// Appends the folders whose statistics change to `done_path`.
void forget_file(catalog::Db& db, const std::string& path, std::vector<std::string>& done_path);

}  // namespace review

// Folder selection and the marked-folder list: the drive row, the folder list
// and the folder-content list of the folder-selection tab, marking folders,
// and the marked-folder list of the scan tab with its selection and unmark.
//
// Queries and orderings are plain functions (testable without a window); the
// handlers below them do the widget work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/db.h"
#include "ui/scan_run.h"
#include "ui/state.h"

namespace ui {


// ---- plain functions ------------------------------------------------------

// Unicode lower-case form; Tcl's tables need no locale.
std::string lower_case(const std::string& s);
// Sorts names by their lower-case form, ties by the name itself (code points).
void sort_names(std::vector<std::string>& names);
// Names of the sub-folders of `path` (links to folders count), unsorted.
// Throws std::system_error when the folder cannot be listed.
std::vector<std::string> Fn_Get_dirlist(const std::string& path);
// Absolute, lexically normalised form of `path` taken from `base`.
std::string normalise(const std::string& path, const std::string& base);

// One row of the folder-content list: its nine column texts.
using ContentRow = std::vector<std::string>;
// The rows of the folder-content list of `folder` against the marked folders
// `marked` (stored paths), statistics through the cache of `db` counting
// files of at least `filesize_min` bytes. Throws std::system_error when the
// folder cannot be listed.
std::vector<ContentRow> content_rows(catalog::Db& db, const std::string& folder,
                                     const std::vector<std::string>& marked, int64_t filesize_min);
// The stored paths of all marked folders.
std::vector<std::string> marked_folders(catalog::Db& db);

// One row of the marked-folder list in its sort key order.
struct MarkRow {
  int64_t dup_bytes = 0;
  int64_t dups = 0;
  int64_t bytes = 0;
  int64_t files = 0;
  int64_t folders = 0;
  int64_t hashed = 0;
  std::string rate;
  std::string path;
  auto operator<=>(const MarkRow&) const = default;
  // The eight column texts, the path as the window shows it.
  std::vector<std::string> texts() const;
};
// "0%" without files, else the truncated percentage of duplicates among files.
std::string rate_text(int64_t dups, int64_t files);
// Every marked folder with its statistics (files of at least `filesize_min`
// bytes), largest duplicate volume first.
std::vector<MarkRow> marked_rows(catalog::Db& db, int64_t filesize_min);
// Drops a marked folder and the file records carrying its folder id, in one
// transaction. False when the folder is not marked (nothing is deleted).
bool unmark_folder(catalog::Db& db, const std::string& stored_path);

// ---- handlers and refresh entries ----------------------------------------

std::vector<std::string> Fn_Get_disklist();
void radiobutton_disk_add(const std::vector<std::string>& disk);
void radiobutton_click(State& st);
void Listbox_dir_reload(State& st, const std::string& listpath);
void Fn_wg_Main_Path_DO_Clean(State& st);
void Fn_wg_tv_Main_Path_Selected(State& st, const std::string& event);
void Fn_wg_tv_Main_Path_Double1(State& st, const std::string& event);
void Button_PathUp_command(State& st);

void Listbox_Content_reload(State& st, const std::string& pathname);
void Fn_wg_tv_content_reload_force(State& st, const std::string& pathname);
// Rebuilds the folder-content list for the folder it shows.
void Fn_wg_tv_content_reload_force(State& st);
void tv_MainTab_Content_DO_Clean(State& st);
void tv_Content_Selected(State& st, const std::string& event);
void tv_Content_Double1(State& st, const std::string& event);
void Button_ContentMark_Click(State& st);

void DBMark_reload(State& st);
void tv_DB_DO_Clean(State& st);
void Fn_tv_DB_Selected(State& st, const std::string& event);
// The stored paths shown in the given rows of the marked-folder list.
std::vector<std::string> tv_DB_paths(State& st, const std::vector<std::string>& items);
void Button_CancelMark_Click(State& st);

// Registers the handlers of the folder-selection and scan tabs as Tcl commands.
void register_browse_commands(State& st);

}  // namespace ui

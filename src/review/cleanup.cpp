// Delete and archive of the selected duplicate files.
//
// This is the one place that removes user files. What it keeps:
//  1. Only files the user selected are touched, each at most once.
//  2. A file is deleted only when it is unchanged since the scan (its size and
//     time match its record) and another file of its checksum stays on disk,
//     unchanged and not part of this run. Otherwise it fails and stays.
//  3. Archiving moves without ever replacing an entry of the archive folder.
//  4. The catalogue follows only what happened on disk, and it is committed
//     before every status update, since those let other handlers run.
//  5. While a run is in progress its two buttons are off and
//     app::cleanup_running is set, so no second run starts inside it.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/globals.h"
#include "app/tab_clean.h"
#include "browse/browse.h"
#include "catalog/catalog.h"
#include "catalog/format.h"
#include "catalog/settings.h"
#include "catalog/stats.h"
#include "catalog/statuslog.h"
#include "platform/platform.h"
#include "review/review.h"
#include "tk/tk.h"

namespace review {

namespace {

using catalog::Fn_FormatComma;

// Holds the run state for the length of one run, whatever way it ends.
class RunLock {
 public:
  RunLock() {
    app::cleanup_running = true;
    tk::set_state(button_Clean_File_Move2Purge, "disabled");
    tk::set_state(button_Clean_File_Remove, "disabled");
  }
  ~RunLock() {
    app::cleanup_running = false;
    try {
      tk::set_state(button_Clean_File_Move2Purge, "normal");
      tk::set_state(button_Clean_File_Remove, "normal");
    } catch (...) {
      // The window is gone: nothing to switch back on.
    }
  }
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
};

bool archive_folder_ready() { return catalog::purge_dir && platform::is_folder(*catalog::purge_dir); }

// Moves `path` into the archive folder under the first free name. A name that
// gets taken between the check and the move makes the search run again.
bool archive_file(const std::string& path, const std::string& folder) {
  const std::string name = platform::base_name(path);
  auto taken = [&folder](const std::string& n) { return platform::exists(platform::join(folder, n)); };
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::optional<std::string> n = archive_name(name, taken);
    if (!n) return false;
    const std::string target = platform::join(folder, *n);
    if (platform::move_file_no_replace(path, target).empty()) return true;
    if (!platform::exists(path) || !platform::exists(target)) return false;
  }
  return false;
}

bool delete_file(const std::string& path, const std::set<std::string>& leaving) {
  std::optional<FileRecord> rec = file_record(catalog::conn, path);
  if (!rec) return false;
  if (!matches_record(path, rec->filesize, rec->modifytime)) return false;
  if (!has_safe_survivor(catalog::conn, path, rec->hashchecksum, leaving)) return false;
  return platform::remove_file(path).empty();
}

void begin(std::optional<catalog::Transaction>& tx) {
  // A handler that ran during the last status update must have committed; if
  // one did not, its changes are kept rather than lost.
  if (catalog::conn.in_transaction()) catalog::conn.commit();
  tx.emplace(catalog::conn);
}

}  // namespace

std::vector<std::string> Fn_Clean_File_GetSelected() {
  return treeview_Clean_File_paths(tk::tv_selection(treeview_Clean_File));
}

void Fn_Clean_File_Process(const std::string& processtype) {
  if (app::cleanup_running) return;
  const std::string& W = processtype;
  std::vector<std::string> filelist = Fn_Clean_File_GetSelected();
  const int64_t filelist_count = static_cast<int64_t>(filelist.size());
  if (filelist_count == 0) {
    tk::show_warning("没有需要处理的文件", "请先选择要" + W + "的文件。");
    return;
  }
  if (!tk::ask_yes_no("文件" + W + "确认", "共" + W + Fn_FormatComma(filelist_count) + "个文件，请确认。")) return;

  RunLock lock;
  const bool archive = processtype == "归档";
  const std::set<std::string> leaving(filelist.begin(), filelist.end());
  int64_t process_count = 0;
  int64_t done_counter = 0;
  int64_t fail_counter = 0;
  std::vector<std::tuple<std::string, std::string, std::string>> process_result;
  std::vector<std::string> done_path;

  std::optional<catalog::Transaction> tx;
  begin(tx);
  for (const std::string& path : filelist) {
    ++process_count;
    const bool process_ready = archive ? archive_folder_ready() && file_record(catalog::conn, path).has_value() &&
                                             archive_file(path, *catalog::purge_dir)
                                       : delete_file(path, leaving);
    if (process_ready) {
      forget_file(catalog::conn, path, done_path);
      ++done_counter;
      process_result.emplace_back("\xEF\xB8\x8F已" + W, path, W);
    } else {
      ++fail_counter;
      process_result.emplace_back(W + "失败！", path, W);
    }
    if (process_count % 10 == 0) {
      tx->commit();
      tx.reset();
      catalog::Fn_Status_Update("正在" + W + "重复文件，已" + W + " " + Fn_FormatComma(process_count) + "个文件，共" +
                                Fn_FormatComma(filelist_count) + "，完成" +
                                std::to_string(percent_of(process_count, filelist_count)) + "%");
      begin(tx);
    }
  }

  for (const std::string& key : cache_keys_for(done_path)) catalog::path_stat_del_single(catalog::conn, key, false);
  tx->commit();
  tx.reset();

  // Failures sort before successes (U+FE0F follows the Chinese characters);
  // the log shows each new row on top.
  std::sort(process_result.begin(), process_result.end());
  std::vector<catalog::LogEntry> log;
  log.reserve(process_result.size());
  for (const auto& [result, path, op] : process_result) log.push_back({op, result, path});
  catalog::Fn_Log_InsertList(log);

  catalog::Fn_Status_Update("已执行" + Fn_FormatComma(filelist_count) + " 个重复文件 " + W + "。成功：" +
                            Fn_FormatComma(done_counter) + " ；失败：" + Fn_FormatComma(fail_counter) + " 。");
  tk::show_info(W + "处理结果", "成功：" + Fn_FormatComma(done_counter) + "；失败：" + Fn_FormatComma(fail_counter) + "。");

  treeview_Clean_File_filter();
  browse::DBMark_reload();
  treeview_clean_MasterPath_reload(Clean_CurrentPath_value);
  treeview_Master_Selected_Path_Pre.clear();
  treeview_Clean_Master_follow_refill();
}

void Fn_Clean_File_Remove() { Fn_Clean_File_Process("删除"); }

void Fn_Clean_File_Move() {
  if (!catalog::purge_dir) {
    tk::show_warning("归档失败", "请先到<软件设置>标签设置归档目录。");
    return;
  }
  if (!platform::is_folder(*catalog::purge_dir)) {
    tk::show_warning("归档失败", "设置的归档目录不存在。");
    return;
  }
  Fn_Clean_File_Process("归档");
}

}  // namespace review

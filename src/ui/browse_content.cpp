// The folder-content list of the folder-selection tab and marking a folder.
#include <algorithm>
#include <iostream>

#include "ui/window.h"
#include "ui/tab_main.h"
#include "ui/browse.h"
#include "ui/causes.h"
#include "catalog/catalog.h"
#include "catalog/format.h"
#include "catalog/settings.h"
#include "catalog/stats.h"
#include "ui/statuslog.h"
#include "platform/platform.h"
#include "ui/review_tab.h"
#include "tk/tk.h"

namespace ui {

namespace {

// The walked path of the last selected content row: a double-click enters
// the folder by the way the user sees it, links kept.
bool inside_marked(const std::string& folder_with_sep, const std::vector<std::string>& marked) {
  // Marked paths are stored with a trailing separator, so the caller passes one too: a mark on
  // "/a/b/" covers "/a/b/" and "/a/b/c/" but not "/a/bc/".
  return std::any_of(marked.begin(), marked.end(),
                     [&](const std::string& m) { return platform::path_has_prefix(folder_with_sep, m); });
}

}  // namespace

std::vector<std::string> marked_folders(catalog::Db& db) {
  std::vector<std::string> out;
  catalog::Stmt q = db.prepare("select pathname from target_path");
  while (q.step()) out.push_back(q.col_text(0));
  return out;
}

// Each entry is listed under its own name, but its mark and statistics go by its real path,
// because marks are stored as real paths. A link that leads into a marked folder therefore counts
// as marked.
std::vector<ContentRow> content_rows(catalog::Db& db, const std::string& folder,
                                     const std::vector<std::string>& marked, int64_t filesize_min) {
  // The key is the group letter plus the lower-case name, so folders sort before files: folder
  // "Src" gives "Dsrc", file "a.txt" gives "Fa.txt".
  struct Keyed {
    std::string key;
    ContentRow texts;
  };
  std::vector<Keyed> rows;
  for (const auto& e : platform::list_dir(folder)) {
    std::string full = platform::join(folder, e.name);
    std::string real = platform::real_path(full);
    std::string mark = inside_marked(platform::with_separator(real), marked) ? "√" : "";
    auto info = platform::stat_path(full);  // follows a link
    if (!info) continue;                     // a broken link, or gone since the listing
    // Columns not filled below stay blank; a file gets only its name, mark and size.
    ContentRow t(9);
    t[0] = e.name;
    t[2] = mark;
    char group;
    if (info->is_folder) {
      group = 'D';
      // The entry's own type picks the label while the followed target picks the group, so a link
      // to a folder sorts among the folders.
      t[1] = e.type == platform::EntryType::Link ? "链接" : "目录";
      // Statistics are asked for only inside marked folders; other folders leave columns 3 to 8
      // blank.
      if (!mark.empty()) {
        catalog::PathStat s = catalog::path_statist(db, platform::with_separator(real), filesize_min);
        t[3] = catalog::Fn_FormatSize(s.filesize_sum);
        t[4] = catalog::Fn_FormatComma(s.file_count);
        t[5] = catalog::Fn_FormatComma(s.alldir_count);
        t[6] = catalog::Fn_FormatComma(s.subdir_count);
        t[7] = catalog::Fn_FormatComma(s.dup_count);
        t[8] = catalog::Fn_FormatSize(s.dup_size);
      }
    } else if (e.type == platform::EntryType::File || e.type == platform::EntryType::Link) {
      group = 'F';
      t[3] = catalog::Fn_FormatSize(info->size);
    } else {
      continue;  // sockets, devices and the like are neither folder nor file
    }
    rows.push_back({std::string(1, group) + lower_case(e.name), std::move(t)});
  }
  // Names that differ only in case have equal keys; the texts, starting with the name itself, then
  // settle the order.
  std::sort(rows.begin(), rows.end(),
            [](const Keyed& a, const Keyed& b) { return std::tie(a.key, a.texts) < std::tie(b.key, b.texts); });
  std::vector<ContentRow> out;
  out.reserve(rows.size());
  for (auto& r : rows) out.push_back(std::move(r.texts));
  return out;
}

void tv_MainTab_Content_DO_Clean(State& st) { st.browser.content_rows.delete_all(ui::tv_Content); }

void Fn_wg_tv_content_reload_force(State& st, const std::string& pathname) {
  tv_MainTab_Content_DO_Clean(st);
  // Recorded before the listing, so a later forced reload returns to this folder even if listing
  // it fails now.
  st.browser.str_last_dircontent_path = pathname;
  std::vector<std::string> marked = marked_folders(st.catalog.conn);
  std::vector<ContentRow> rows;
  try {
    rows = content_rows(st.catalog.conn, pathname, marked, st.settings.filesize_min);
  } catch (...) {
    // Cannot be listed: the list stays empty and says so.
    ui::labelContentCountVar.set("0 项");
    throw;
  }
  for (auto& r : rows) {
    // The raw name is kept as the row's key before the shown text replaces it, since handlers
    // build paths from the key.
    std::string name = r[0];
    r[0] = catalog::legible(name);
    st.browser.content_rows.insert(ui::tv_Content, r, std::move(name));
  }
  ui::labelContentCountVar.set(catalog::Fn_FormatComma(static_cast<int64_t>(rows.size())) + " 项");
}

void Fn_wg_tv_content_reload_force(State& st) { Fn_wg_tv_content_reload_force(st, st.browser.str_last_dircontent_path); }

void Listbox_Content_reload(State& st, const std::string& pathname) {
  // The same folder is not listed again; callers that need fresh marks or statistics use the
  // forced reload.
  if (pathname == st.browser.current_contentPath) return;
  Fn_wg_tv_content_reload_force(st, pathname);
  st.browser.current_contentPath = pathname;
}

void tv_Content_Selected(State& st, const std::string&) {
  auto sel = tk::tv_selection(ui::tv_Content);
  if (sel.empty()) return;
  const std::string* name = st.browser.content_rows.find(sel.front());
  if (!name) return;
  // Two paths are kept: for a link "/home/l" to "/data/x", the walked path "/home/l" is used for
  // entering and the real path "/data/x" for marking.
  st.browser.selected_walked = platform::join(st.browser.current_contentPath, *name);
  st.browser.tv_Content_Selected_Value = platform::real_path(st.browser.selected_walked);
  tk::set_state(ui::Button_Content_Mark, platform::is_folder(st.browser.tv_Content_Selected_Value) ? "normal" : "disabled");
}

// Works on the paths left by tv_Content_Selected, which must have run for the row first.
void tv_Content_Double1(State& st, const std::string&) {
  if (st.browser.tv_Content_Selected_Value.empty()) return;
  tk::set_state(ui::Button_Content_Mark, "disabled");
  // Only folders can be entered; a file row does nothing more.
  if (!platform::is_folder(st.browser.selected_walked)) return;
  std::string target = st.browser.selected_walked;
  // This comes first because it throws when the folder cannot be entered, leaving the content list
  // as it was.
  Listbox_dir_reload(st, target);
  Listbox_Content_reload(st, target);
}

void Button_ContentMark_Click(State& st) {
  const std::string folder = st.browser.tv_Content_Selected_Value;
  // Checked again because the folder may have gone since the row was selected.
  if (folder.empty() || !platform::is_folder(folder)) return;
  try {
    catalog::Stmt ins = st.catalog.conn.prepare("insert OR IGNORE into target_path (pathname) values ( ? );");
    // The added separator is the form inside_marked compares with: "/data/x" is stored as
    // "/data/x/".
    ins.bind(1, platform::with_separator(folder));
    ins.run();
    st.catalog.conn.commit();
  } catch (const std::exception& e) {
    // The catalogue refused the row (locked, read-only): say so, refresh nothing.
    ui::Fn_Status_Update("无法设为分析目录：" + exception_cause(e));
    return;
  }
  DBMark_reload(st);
  ui::treeview_clean_MasterPath_GoHome(st);
  // The folder shown has not changed, so only the forced reload brings up the new mark and its
  // statistics.
  Fn_wg_tv_content_reload_force(st, st.browser.str_last_dircontent_path);
}

}  // namespace ui

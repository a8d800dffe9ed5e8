// The folder browser of the folder-selection tab: drive row, path box, folder
// list and "one folder up". The process working folder follows the browser.
#include <tcl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "ui/window.h"
#include "ui/tab_main.h"
#include "ui/browse.h"
#include "catalog/format.h"
#include "platform/mounts.h"
#include "platform/platform.h"
#include "tk/tk.h"

namespace ui {

namespace {

std::string process_folder() {
  char buf[PATH_MAX + 1];
  return getcwd(buf, PATH_MAX) ? std::string(buf) : std::string("/");
}

std::string selected_name(State& st) {
  auto sel = tk::tv_selection(ui::wg_tv_Main_Path);
  if (sel.empty()) return {};
  const std::string* name = st.browser.folder_rows.find(sel.front());
  return name ? *name : std::string();
}

}  // namespace

std::string lower_case(const std::string& s) {
  std::string out = s;
  out.push_back('\0');
  int n = Tcl_UtfToLower(out.data());
  out.resize(static_cast<size_t>(n));
  return out;
}

void sort_names(std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(names.size());
  for (auto& n : names) keyed.emplace_back(lower_case(n), std::move(n));
  // std::string compares bytes; on UTF-8 that is code-point order.
  std::sort(keyed.begin(), keyed.end());
  names.clear();
  for (auto& k : keyed) names.push_back(std::move(k.second));
}

std::vector<std::string> Fn_Get_dirlist(const std::string& path) {
  std::vector<std::string> out;
  for (const auto& e : platform::list_dir(path)) {
    if (e.type == platform::EntryType::Folder ||
        (e.type == platform::EntryType::Link && platform::is_folder(platform::join(path, e.name))))
      out.push_back(e.name);
  }
  return out;
}

std::string normalise(const std::string& path, const std::string& base) {
  std::string abs = (!path.empty() && path[0] == '/') ? path : platform::join(base, path);
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= abs.size()) {
    size_t j = abs.find('/', i);
    if (j == std::string::npos) j = abs.size();
    std::string p = abs.substr(i, j - i);
    if (p == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!p.empty() && p != ".") {
      parts.push_back(std::move(p));
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// Here the drives are "/" and the mount points of the other real disks (a
// USB disk, a second disk, a separate /home): "/" alone would hide them.
std::vector<std::string> Fn_Get_disklist() { return platform::drive_mounts(); }

void radiobutton_disk_add(const std::vector<std::string>& disk) {
  int x = 95;
  for (size_t i = 0; i < disk.size(); ++i) {
    std::string w = ui::drive_button(i);
    tk::call({"ttk::radiobutton", w, "-text", disk[i], "-value", disk[i], "-variable", ui::radiobuttonDiskVar.name(),
              "-command", "radiobutton_click"});
    tk::call({"place", w, "-x", x, "-y", 10, "-anchor", "nw"});
    // A drive letter fits the 45-pixel step; a mount point's name may not,
    // and must not run into the next button.
    x += std::max(45, std::stoi(tk::call({"winfo", "reqwidth", w})) + 8);
  }
}

void radiobutton_click(State& st) {
  // "C:" becomes "C:\"; a root that already ends with the separator stays.
  std::string root = platform::with_separator(ui::radiobuttonDiskVar.get());
  Listbox_dir_reload(st, root);
  Listbox_Content_reload(st, root);
}

void Listbox_dir_reload(State& st, const std::string& listpath) {
  std::string target = normalise(listpath, st.browser.walked_folder.empty() ? process_folder() : st.browser.walked_folder);
  std::string err = platform::change_folder(target);
  if (!err.empty()) throw std::runtime_error("cannot enter " + target + ": " + err);
  st.browser.walked_folder = target;

  tk::set_state(ui::text_Path, "normal");
  tk::call({ui::text_Path, "delete", "1.0", "end"});
  tk::call({ui::text_Path, "insert", "1.0", catalog::legible(st.browser.walked_folder)});
  tk::set_state(ui::text_Path, "disabled");

  if (listpath == st.browser.current_path) return;
  Fn_wg_Main_Path_DO_Clean(st);
  std::vector<std::string> names = Fn_Get_dirlist(target);
  sort_names(names);
  for (const auto& n : names) st.browser.folder_rows.insert(ui::wg_tv_Main_Path, {catalog::legible(n)}, n);
  st.browser.current_path = listpath;
  ui::labelDirCountVar.set(catalog::Fn_FormatComma(static_cast<int64_t>(names.size())) + " 项");
}

void Fn_wg_Main_Path_DO_Clean(State& st) { st.browser.folder_rows.delete_all(ui::wg_tv_Main_Path); }

void Fn_wg_tv_Main_Path_Selected(State& st, const std::string&) {
  std::string name = selected_name(st);
  if (name.empty()) return;
  Listbox_Content_reload(st, platform::join(st.browser.current_path, name));
}

void Fn_wg_tv_Main_Path_Double1(State& st, const std::string&) {
  std::string name = selected_name(st);
  if (name.empty()) return;
  Listbox_dir_reload(st, platform::join(st.browser.current_path, name));
}

void Button_PathUp_command(State& st) {
  tk::set_state(ui::Button_Content_Mark, "disabled");
  std::string here = st.browser.walked_folder.empty() ? process_folder() : st.browser.walked_folder;
  Listbox_dir_reload(st, platform::parent_folder(here));
  Listbox_Content_reload(st, st.browser.current_path);
}

}  // namespace ui

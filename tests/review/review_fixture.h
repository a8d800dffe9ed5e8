// A review-tab test: the real window, plus a catalogue built by hand from real
// files in a temporary tree (records as a scan would leave them).
#pragma once

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ui/tab_clean.h"
#include "catalog/catalog.h"
#include "catalog/pathlevel.h"
#include "catalog/settings.h"
#include "ui/statuslog.h"
#include "fixtures/fixtures.h"
#include "platform/platform.h"
#include "ui/review_tab.h"
#include "records.h"
#include "tk/tk.h"

namespace reviewtest {

inline std::string sha512_hex(const std::string& content) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(content.data(), content.size(), md, &n, EVP_sha512(), nullptr);
  std::string out;
  char buf[3];
  for (unsigned i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", md[i]);
    out += buf;
  }
  return out;
}

inline std::string short_of(const std::string& content) { return review::short_checksum(sha512_hex(content)); }

class ReviewTest : public fixtures::AppTest {
 protected:
  fixtures::TempDir data;

  void mark(const std::string& folder) { reviewtest::mark_folder(fixtures::conn(), folder); }
  // Writes the file and its record; the checksum is the content's SHA-512.
  std::string add(const std::string& path, const std::string& content) {
    fixtures::write_file(path, content);
    add_record(path, sha512_hex(content));
    return path;
  }
  void add_record(const std::string& path, const std::string& checksum) {
    auto fi = platform::lstat_path(path);
    ASSERT_TRUE(fi.has_value()) << path;
    reviewtest::insert_record(fixtures::conn(), path, checksum, fi->mtime, fi->size);
  }
  // Duplicate counting as a scan ends it: records sharing a checksum (of at
  // least the minimum size) get their number; the cache is emptied.
  void recount() {
    fixtures::conn().exec(
        "update target_file set dup_count = (select count(*) from target_file t "
        "where t.hashchecksum = target_file.hashchecksum and t.filesize >= " +
        std::to_string(fixtures::ui_state().settings.filesize_min) + ") where hashchecksum is not null;");
    fixtures::conn().exec("update target_file set dup_count = NULL where dup_count < 2;");
    fixtures::conn().exec("delete from path_stat;");
    fixtures::conn().commit();
  }
  void refresh() {
    recount();
    ui::treeview_clean_MasterPath_GoHome(fixtures::ui_state());
    tk::update();
  }

  // Selects the row of a list whose column `col` holds `value`; runs the handler.
  void select_row(const std::string& tv, size_t col, const std::string& value) {
    for (const auto& item : tk::tv_children(tv)) {
      auto v = tk::tv_values(tv, item);
      if (v.size() > col && v[col] == value) {
        tk::call({tv, "selection", "set", item});
        tk::update();
        return;
      }
    }
    ADD_FAILURE() << "no row " << value << " in " << tv;
  }
  void enter_row(const std::string& name) {
    select_row(ui::treeview_Clean_MasterPath, 4, name);
    tk::call({"treeview_Master_Double1", "event"});
    tk::update();
  }
  void invoke(const std::string& button) {
    tk::call({button, "invoke"});
    tk::update();
  }
  std::vector<std::string> column(const std::string& tv, size_t col) {
    std::vector<std::string> out;
    for (const auto& r : rows(tv)) out.push_back(r.size() > col ? r[col] : std::string());
    return out;
  }
  // Paths of the selected file rows, top to bottom.
  std::vector<std::string> selected_files() { return ui::Fn_Clean_File_GetSelected(fixtures::ui_state()); }
  std::string text_box() {
    std::string t = tk::call({ui::text_Clean_CurrentPath, "get", "1.0", "end"});
    if (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
  }
  std::vector<std::vector<std::string>> log_rows() { return rows(ui::tv_Log); }
  // (operation, result, object) of the log rows, top to bottom.
  std::vector<std::vector<std::string>> log_entries() {
    std::vector<std::vector<std::string>> out;
    for (const auto& r : log_rows()) out.push_back({r.at(1), r.at(2), r.at(3)});
    return out;
  }

  // Every text the status line shows from now on; `on_status` runs at each.
  std::vector<std::string> statuses;
  std::function<void()> on_status;
  void record_statuses() {
    tk::command("test_status_written", [this](const std::vector<std::string>&) {
      statuses.push_back(ui::label_Status_BarVar.get());
      if (on_status) on_status();
    });
    tk::call({"trace", "add", "variable", ui::label_Status_BarVar.name(), "write", "test_status_written"});
  }
  bool saw_status(const std::string& text) {
    return std::find(statuses.begin(), statuses.end(), text) != statuses.end();
  }
  // Selects the file rows with these paths.
  void select_files(const std::vector<std::string>& paths) {
    std::vector<std::string> ids;
    for (const auto& item : tk::tv_children(ui::treeview_Clean_File))
      for (const auto& p : paths)
        if (tk::tv_values(ui::treeview_Clean_File, item).at(1) == p) ids.push_back(item);
    ASSERT_EQ(ids.size(), paths.size());
    tk::call({ui::treeview_Clean_File, "selection", "set", tk::Word(ids)});
  }
  int64_t count_records(const std::string& where = "1") {
    return fixtures::conn().query_int("select count(*) from target_file where " + where + " ;").value_or(-1);
  }
};

}  // namespace reviewtest

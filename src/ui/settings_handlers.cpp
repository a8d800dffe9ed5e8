// The settings load with its window title, and the handlers of the settings
// tab that change single settings.
#include <limits>

#include "ui/window.h"
#include "ui/tab_conf.h"
#include "ui/browse.h"
#include "catalog/catalog.h"
#include "catalog/format.h"
#include "catalog/settings.h"
#include "catalog/stats.h"
#include "ui/statuslog.h"
#include "platform/platform.h"
#include "ui/review_tab.h"
#include "ui/busy.h"
#include "ui/scan_run.h"
#include "tk/tk.h"
#include "ui/settings_tab.h"

namespace ui {

using namespace catalog;

namespace {

// Stores the pool size a combobox now shows. Only a choice from the list
// reaches here; the lists hold plain numbers. A size takes effect once it is
// stored: the next scan must not run with a size the catalogue does not hold.
void store_pool_size(State& st, const std::string& combobox, std::string_view item, int& value) {
  auto chosen = parse_decimal(tk::call({combobox, "get"}));
  if (!chosen || *chosen > std::numeric_limits<int>::max()) return;
  try {
    update_int_setting(st.catalog.conn, item, *chosen);
  } catch (...) {
    // The list goes back to the size still in effect.
    tk::call({combobox, "set", value});
    throw;
  }
  value = static_cast<int>(*chosen);
  Fn_titlecore_update(st);
}

void set_text_box(const std::string& box, const std::string& text) {
  tk::call({box, "delete", "1.0", "end"});
  tk::call({box, "insert", "insert", text});
}

void set_label(const std::string& label, const std::string& text) {
  tk::call({label, "configure", "-text", text});
  tk::update();
}

}  // namespace

void Fn_Conf_Set(State& st) {
  const int cpu = st.program.int_CPU_Core;
  Db& conn = st.catalog.conn;
  Settings& settings = st.settings;
  // Each value changes only once its row is read (or repaired): a load that
  // fails half-way leaves the rest as they were.
  settings.int_Cores = load_cores(conn, cpu);
  settings.int_ReadCores = load_read_cores(conn, cpu);
  Fn_titlecore_update(st);
  settings.filesize_min = load_filesize_min(conn);
  settings.purge_dir = load_purge_dir(conn);
  if (st.program.DevMode != 1)
    if (st.count_catalogue) count_catalogue_once(conn, st.count_catalogue);
}

void Fn_titlecore_update(State& st) {
  tk::call({"wm", "title", ui::RootWindow,
            title_text(st.program.str_wg_title, st.settings.int_Cores, st.program.int_CPU_Core, st.settings.int_ReadCores, st.program.int_ReadCoreMax)});
}

void Fn_wg_cbx_core_change(State& st) { store_pool_size(st, ui::wg_cbx_core, "Cores", st.settings.int_Cores); }

void Fn_wg_cbx_ReadCore_change(State& st) { store_pool_size(st, ui::wg_cbx_Readers, "ReadCores", st.settings.int_ReadCores); }

void Fn_Conf_label_Currsize(State& st) {
  set_label(ui::label_Conf_Currsize, "原设值：" + Fn_FormatSize(st.settings.filesize_min) +
                                          "。设值后，将重新统计重复文件数据，请留意状态栏。（扫描时无法更改）");
}

void Fn_Conf_QuickSet(const std::string& widget) {
  auto bytes = quick_size_bytes(tk::cget(widget, "-text"));
  if (!bytes) return;
  // A disabled text box (while a value is being stored) ignores both calls.
  set_text_box(ui::text_FileSize_Min, std::to_string(*bytes));
}

void Fn_Conf_Button_Filesize(State& st) {
  // A click that reached us inside other work waits for its end.
  if (st.run.window_busy || st.run.cleanup_running) return;
  tk::set_state(ui::Button_Conf_Filesize, "disabled");
  tk::set_state(ui::text_FileSize_Min, "disabled");
  std::string outcome;
  // The entry and its button come back whatever happens below; the entry
  // keeps the typed input when no outcome was reached.
  auto restore = [&outcome] {
    tk::set_state(ui::Button_Conf_Filesize, "normal");
    tk::set_state(ui::text_FileSize_Min, "normal");
    if (!outcome.empty()) set_text_box(ui::text_FileSize_Min, outcome);
  };
  try {
    std::string input = tk::call({ui::text_FileSize_Min, "get", "1.0", "end"});
    if (!input.empty()) input.pop_back();  // the line end the text box always keeps
    auto value = parse_decimal(input);
    if (!value) {
      Fn_Status_Update("最小处理文件尺寸设置错误，输入包含非数字字符！");
      outcome = "非数字字符";
    } else {
      if (*value == st.settings.filesize_min) {
        outcome = "和原值相同";
      } else {
        bool is_new = store_filesize_min(st.catalog.conn, *value);
        Fn_Status_Update(is_new ? "最小处理文件尺寸设置已设置！" : "最小处理文件尺寸设置已更新！");
        outcome = is_new ? "已设置" : "已更新";
        st.settings.filesize_min = *value;
        Fn_Conf_label_Currsize(st);
        // Busy until the views follow: the counting and the refreshes let
        // events run. A stop clicked meanwhile belongs to no scan and is
        // cleared (by the scope too, on a failure) before the next one could
        // see it.
        BusyScope busy(st);
        ui::Fn_DupFinder(st);
        Fn_Path_stat_del_all(st.catalog.conn);  // computed under the old minimum
        ui::DBMark_reload(st);
        ui::treeview_clean_MasterPath_GoHome(st);
        st.run.int_ScanStop.store(0);
        busy.end();
      }
      Fn_Status_Update("最小处理文件尺寸设置已更新！相关数据也已完成更新！");
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void Fn_label_Purge_Dir(State& st) {
  set_label(ui::label_Conf_PurgeDir, "用于归档重复文件，以便手动清理。 已设置目录：" + st.settings.purge_dir.value_or("未设置"));
}

void Fn_Conf_PurgeFileDialog(State& st) {
  std::string chosen = tk::choose_directory("", "");
  st.purge_dir_new = chosen.empty() ? std::string() : platform::real_path(chosen);
  set_label(ui::label_Conf_PurgeDir_new, "新选择目录：" + st.purge_dir_new);
}

void Fn_Conf_Button_PurgeDirSave(State& st) {
  std::string outcome;
  if (st.purge_dir_new.empty()) {
    outcome = "未选新目录，请先选择目录。";
  } else {
    std::string chosen = platform::real_path(st.purge_dir_new);
    if (const auto& purge_dir = st.settings.purge_dir; purge_dir && platform::real_path(*purge_dir) == chosen) {
      outcome = "与原目录相同，无需更新。";
    } else if (store_purge_dir(st.catalog.conn, chosen)) {
      Fn_Status_Update("归档目录已设置！");
      outcome = "已设置";
    } else {
      Fn_Status_Update("归档目录已更新！");
      outcome = "已更新";
    }
  }
  Fn_Conf_Set(st);
  Fn_label_Purge_Dir(st);
  set_label(ui::label_Conf_PurgeDir_new, "新选择目录：" + st.purge_dir_new + " - " + outcome);
  st.purge_dir_new.clear();
}

void register_settings_commands(State& st) {
  tk::command("Fn_wg_cbx_core_change", [&st](const auto&) { Fn_wg_cbx_core_change(st); });
  tk::command("Fn_wg_cbx_ReadCore_change", [&st](const auto&) { Fn_wg_cbx_ReadCore_change(st); });
  tk::command("Fn_Conf_Button_Filesize", [&st](const auto&) { Fn_Conf_Button_Filesize(st); });
  tk::command("Fn_Conf_QuickSet", [](const std::vector<std::string>& args) {
    if (!args.empty()) Fn_Conf_QuickSet(args[0]);
  });
  tk::command("Fn_Conf_PurgeFileDialog", [&st](const auto&) { Fn_Conf_PurgeFileDialog(st); });
  tk::command("Fn_Conf_Button_PurgeDirSave", [&st](const auto&) { Fn_Conf_Button_PurgeDirSave(st); });
  tk::command("Fn_DB_VACUUM", [&st](const auto&) { Fn_DB_VACUUM(st); });
  tk::command("Fn_DB_Info", [&st](const auto&) { Fn_DB_Info(st); });
  tk::command("Fn_DB_Reset", [&st](const auto&) { Fn_DB_Reset(st); });
}

}  // namespace ui

/*
 * Shows status messages and keeps the on-screen operation log. build_log_tab creates the list and
 * zeroes Log_Counter, so it has to run before entries are added. Both insert functions then add
 * rows through insert_row, advance the counter and refresh the count label. They finish with
 * tk::update, as does the status message, so that the window shows the change during long work.
 */
#include "catalog/statuslog.h"

#include <ctime>

#include "catalog/format.h"

namespace catalog {

std::string local_time_text() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // Fills the local `tm` instead of the static one that localtime shares between callers.
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

void Fn_Status_Update(const std::string& msg) {
  label_Status_BarVar.set(msg);
  tk::update();
}

namespace {
void insert_row(const std::string& process, const std::string& result, const std::string& content) {
  // Index 0 puts the row at the top, so the newest entry comes first and a batch ends up with its
  // last entry uppermost.
  tk::call({tv_Log, "insert", "", 0, "-values",
            std::vector<std::string>{local_time_text(), process, result, content}});
}
void show_count() { label_Log_CountVar.set(Fn_FormatComma(Log_Counter) + " 项"); }
}  // namespace

void Fn_Log_Insert(const std::string& process, const std::string& result, const std::string& content) {
  insert_row(process, result, content);
  Log_Counter += 1;
  show_count();
  tk::update();
}

void Fn_Log_InsertList(const std::vector<LogEntry>& l) {
  if (l.empty()) return;
  for (const auto& e : l) insert_row(e[0], e[1], e[2]);
  // Counter, label and window are refreshed once per batch, not once per row.
  Log_Counter += static_cast<int64_t>(l.size());
  show_count();
  tk::update();
}

void build_log_tab() {
  using namespace app;
  Log_Label_y = 10;
  tk::call({"ttk::label", label_Log, "-text", "记录数量：", "-font", tk::font(Font_Label, Font_Label_Size)});
  tk::call({"place", label_Log, "-x", 10, "-y", Log_Label_y, "-anchor", "nw"});
  Log_Counter = 0;
  show_count();
  // Bound to the variable, so show_count only has to set it.
  tk::call({"ttk::label", label_Log_Count, "-textvariable", label_Log_CountVar.name(), "-font",
            tk::font(Font_Label, 10)});
  tk::call({"place", label_Log_Count, "-x", 10 + Ww_After4Count_x, "-y", Log_Label_y + label_y_number, "-anchor",
            "nw"});
  tk::make_list(frame_Log_Log, tv_Log,
                {{"时间", 150, "center"}, {"操作", 100, "center"}, {"处理结果", 100, "center"},
                 {"文件、目录", 590, "w"}},
                Ww_LogTab_height, "browse");
  tk::call({frame_Log_Log, "configure", "-height", 50, "-borderwidth", 0});
  tk::call({"place", frame_Log_Log, "-x", 10, "-y", Log_Label_y + label_y_tv, "-anchor", "nw"});
}

}  // namespace catalog

/*
 * Sets the status line and adds rows to the operation log, passing message texts through legible
 * before they are shown. The running row count lives in State: inserts raise it and then refresh
 * its label, and building the tab restarts it at zero. Updates let events run, so other handlers
 * may execute before a call here returns.
 */
#include "ui/statuslog.h"

#include "ui/layout.h"
#include "catalog/format.h"

namespace ui {

using namespace catalog;

void Fn_Status_Update(const std::string& msg) {
  label_Status_BarVar.set(legible(msg));
  tk::update();
}

void Fn_Events_Progress() {
  // With kEventsEvery at 50 ms, a last update 60 ms ago leads to a full one, while 20 ms ago only
  // pending input is handled.
  if (tk::since_update() >= kEventsEvery) {
    tk::update();
    return;
  }
  tk::handle_input();
}

void Fn_Status_Progress(const std::string& msg) {
  label_Status_BarVar.set(legible(msg));
  Fn_Events_Progress();
}

namespace {
void insert_row(const std::string& process, const std::string& result, const std::string& content) {
  // Index 0 puts the row on top, so the newest entry comes first and a batch ends up in reverse
  // order.
  tk::call({tv_Log, "insert", "", 0, "-values",
            std::vector<std::string>{local_time_text(), legible(process), legible(result), legible(content)}});
}
void show_count(State& st) { label_Log_CountVar.set(Fn_FormatComma(st.log.Log_Counter) + " 项"); }
}  // namespace

void Fn_Log_Insert(State& st, const std::string& process, const std::string& result, const std::string& content) {
  insert_row(process, result, content);
  st.log.Log_Counter += 1;
  show_count(st);
  tk::update();
}

void Fn_Log_InsertList(State& st, const std::vector<LogEntry>& l) {
  // An empty batch returns before the update, so no events run.
  if (l.empty()) return;
  for (const auto& e : l) insert_row(e[0], e[1], e[2]);
  st.log.Log_Counter += static_cast<int64_t>(l.size());
  show_count(st);
  tk::update();
}

namespace {
constexpr int Log_Label_y = 10;
}  // namespace

void build_log_tab(State& st) {
  layout::label(label_Log, "记录数量：", Font_Label_Size, 10, Log_Label_y);
  st.log.Log_Counter = 0;
  show_count(st);
  layout::count_label(label_Log_Count, label_Log_CountVar, 10 + Ww_After4Count_x, Log_Label_y + label_y_number);
  tk::make_list(frame_Log_Log, tv_Log,
                {{"时间", 150, "center"}, {"操作", 100, "center"}, {"处理结果", 100, "center"},
                 {"文件、目录", 590, "w"}},
                Ww_LogTab_height, "browse");
  tk::call({frame_Log_Log, "configure", "-height", 50, "-borderwidth", 0});
  layout::place(frame_Log_Log, 10, Log_Label_y + label_y_tv);
}

}  // namespace ui

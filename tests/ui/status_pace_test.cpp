// The status line's pace for long work: every text is set, input is handled
// at each text, and the window is redrawn at least every kEventsEvery.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "catalog/catalog.h"
#include "fixtures/fixtures.h"
#include "ui/browse.h"
#include "ui/statuslog.h"
#include "ui/tab_db.h"
#include "ui/window.h"

using fixtures::write_file;

namespace {

class StatusPace : public fixtures::AppTest {
 protected:
  void TearDown() override {
    if (recording_) tk::call({"trace", "remove", "variable", ui::label_Status_BarVar.name(), "write", "pace_record"});
    AppTest::TearDown();
  }
  // Every text as it is set; `on_text` runs inside the setting.
  void record(std::function<void(const std::string&)> on_text = {}) {
    on_text_ = std::move(on_text);
    tk::command("pace_record", [this](const auto&) {
      seen.push_back(ui::label_Status_BarVar.get());
      if (on_text_) on_text_(seen.back());
    });
    tk::call({"trace", "add", "variable", ui::label_Status_BarVar.name(), "write", "pace_record"});
    recording_ = true;
  }
  // A press and release of the left button over `widget`, queued behind the
  // pending events as the display would deliver them.
  void queue_click(const std::string& widget) {
    for (const char* e : {"<ButtonPress-1>", "<ButtonRelease-1>"})
      tk::call({"event", "generate", widget, e, "-x", 5, "-y", 5, "-when", "tail"});
  }
  // `folder` marked, and the scan tab in front.
  void mark_and_show(const std::string& folder) {
    catalog::Stmt s = fixtures::conn().prepare("insert into target_path (pathname) values (?)");
    s.bind(1, folder);
    s.run();
    ui::DBMark_reload(fixtures::ui_state());
    tk::call({ui::MainNoteBook, "select", ui::DBTab});
    tk::update();
  }
  std::vector<std::string> seen;

 private:
  std::function<void(const std::string&)> on_text_;
  bool recording_ = false;
};

bool starts_with(const std::string& s, const std::string& head) { return s.rfind(head, 0) == 0; }

}  // namespace

TEST_F(StatusPace, EveryTextIsSetAndQueuedInputRunsInsideTheCall) {
  record();
  tk::call({"bind", ui::label_Status_Bar, "<<PaceTest>>", "incr ran"});
  // A timer, and an event already in Tk's queue (as a virtual event is).
  const std::pair<const char*, tk::Words> kinds[] = {
      {"timer", {"after", 0, "incr", "ran"}},
      {"queued event", {"event", "generate", ui::label_Status_Bar, "<<PaceTest>>", "-when", "tail"}},
  };
  const std::vector<std::string> texts = {"a", "a", "b", "", "b"};
  for (const auto& [kind, queue] : kinds) {
    seen.clear();
    tk::call({"set", "ran", "0"});
    for (const auto& t : texts) {
      tk::call(queue);
      ui::Fn_Status_Progress(t);
      EXPECT_EQ(var("ran"), std::to_string(&t - texts.data() + 1)) << kind << ": it ran inside the call";
    }
    EXPECT_EQ(seen, texts) << kind << ": equal texts too, in order";
    EXPECT_EQ(ui::label_Status_BarVar.get(), "b");
  }
}

TEST_F(StatusPace, AllEventsRunOnceTheLastProcessingIsOld) {
  // Idle tasks (the redraws) wait for the pace; once it is due, the next call
  // runs them, with or without a text.
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"text", [] { ui::Fn_Status_Progress("x"); }},
      {"no text", [] { ui::Fn_Events_Progress(); }},
  };
  for (const auto& [name, call] : calls) {
    tk::update();
    tk::call({"set", "idle_ran", "0"});
    tk::call({"after", "idle", "set", "idle_ran", "1"});
    std::this_thread::sleep_for(ui::kEventsEvery + std::chrono::milliseconds(20));
    call();
    EXPECT_EQ(var("idle_ran"), "1") << name;
  }
}

TEST_F(StatusPace, AStopClickDuringTheChecksumWriteBackIsSeenAtTheNextText) {
  fixtures::TempDir data;
  constexpr int kFiles = 2500;
  for (int i = 0; i < kFiles; ++i) write_file(data / ("d" + std::to_string(i % 7) + "/f" + std::to_string(i)), std::to_string(i));
  mark_and_show(data / "");

  const std::string writing = "扫描 3/4 生成校验码：已完成校验，共2,500个文件。正在更新数据，已完成";
  size_t clicked_at = 0;
  record([&](const std::string& text) {
    if (clicked_at == 0 && starts_with(text, writing)) {
      clicked_at = seen.size();
      queue_click(ui::Button_DB_StopScan);
    }
  });
  tk::call({ui::Button_DB_ScanAll, "invoke"});
  tk::update();

  ASSERT_GT(clicked_at, 0u) << "the write-back showed its progress";
  for (size_t i = clicked_at; i < seen.size(); ++i) {
    EXPECT_FALSE(starts_with(seen[i], writing)) << "a stretch written after the click: " << seen[i];
    EXPECT_FALSE(starts_with(seen[i], "扫描 4/4 ")) << seen[i];
  }
  EXPECT_EQ(ui::label_Status_BarVar.get(), "扫描 3/4 扫描已取消。");
  const int64_t with_checksum =
      fixtures::conn().query_int("select count(*) from target_file where hashchecksum is not null").value_or(-1);
  EXPECT_GT(with_checksum, 0);
  EXPECT_LT(with_checksum, kFiles);
  EXPECT_EQ(fixtures::ui_state().run.int_ScanStop.load(), 0);
  EXPECT_EQ(state(ui::Button_DB_StopScan), "disabled");
}

TEST_F(StatusPace, AScanEndsWithItsTextsInOrderWhetherTheCountingWasStoppedOrNot) {
  fixtures::TempDir data;
  write_file(data / "a/x", "same");
  write_file(data / "a/y", "same");
  write_file(data / "a/z", "other");
  mark_and_show(data / "a/");
  bool stop_in_counting = false;
  record([&](const std::string& text) {
    if (stop_in_counting && text == "扫描 4/4 正在重置重复文件数据") queue_click(ui::Button_DB_StopScan);
  });
  const std::string counted = "扫描 4/4 重复文件数量更新完成。";
  const std::string refilled = "扫描 4/4  - 已统计 1个，已完成。";
  const std::string done = "扫描 4/4 已完成。 耗时 0秒。";
  struct Case {
    bool stop;
    std::vector<std::string> tail;  // the texts from the counting's last on
  };
  const Case cases[] = {
      {false, {counted, "扫描 4/4 ", refilled, done}},
      {true, {counted, "扫描 4/4 ", refilled, done, "扫描 4/4 扫描已取消。"}},
  };
  for (const auto& c : cases) {
    stop_in_counting = c.stop;
    seen.clear();
    if (c.stop) write_file(data / "a/w", "same");  // a second scan that changes something
    tk::call({ui::Button_DB_ScanAll, "invoke"});
    tk::update();
    auto from = std::find(seen.begin(), seen.end(), counted);
    ASSERT_NE(from, seen.end()) << c.stop;
    EXPECT_EQ(std::vector<std::string>(from, seen.end()), c.tail) << c.stop;
    // The counting ran to its end either way, and the list shows its counts.
    const auto row = rows(ui::tv_DB).at(0);
    EXPECT_EQ(row.at(1), c.stop ? "4" : "3") << "files";
    EXPECT_EQ(row.at(4), c.stop ? "3" : "2") << "duplicates";
    EXPECT_EQ(fixtures::ui_state().run.int_ScanStop.load(), 0);
    EXPECT_TRUE(fixtures::ui_state().run.status_msg.empty());
    EXPECT_FALSE(fixtures::ui_state().run.window_busy);
  }
}

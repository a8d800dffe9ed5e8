// Whatever fails under a click reaches the user in the "系统错误" box, in
// Chinese, and the main loop goes on: an exception of any type a handler
// lets through, and a Tcl error in a background script.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <system_error>

#include "fixtures/fixtures.h"
#include "tk/tk.h"
#include "ui/causes.h"
#include "ui/failures.h"

namespace {

class HandlerFailure : public fixtures::AppTest {};

struct Failing {
  const char* name;
  std::function<void()> raise;
  std::string cause;
};

}  // namespace

TEST_F(HandlerFailure, EveryHandlerFailureIsToldAndTheNextClickRuns) {
  // What an exception that is no catalogue or system error means.
  const std::string internal = ui::exception_cause(std::runtime_error(""));
  const Failing failures[] = {
      {"full disk", [] { throw std::system_error(ENOSPC, std::generic_category(), "write"); }, ui::errno_cause(ENOSPC)},
      {"English text", [] { throw std::runtime_error("cannot read the size of /x"); }, internal},
      {"not an exception", [] { throw 7; }, internal},
  };
  int clicks = 0;
  tk::command("test_counted", [&](const std::vector<std::string>&) { ++clicks; });
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    boxes.boxes.clear();
    tk::command("test_failing", [&f](const std::vector<std::string>&) { f.raise(); });
    EXPECT_EQ(tk::call({"test_failing"}), "") << "the failure does not travel on into Tcl";
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, "showwarning");
    EXPECT_EQ(boxes.boxes[0].title, "系统错误");
    EXPECT_EQ(boxes.boxes[0].message, "操作未能完成！\n原因：" + f.cause + "。");
  }
  tk::call({"test_counted"});
  EXPECT_EQ(clicks, 1);
}

TEST_F(HandlerFailure, BackgroundTclErrorIsToldLikeAHandlerFailure) {
  tk::call({"after", 0, tk::Word{"error", "boom"}});
  tk::update();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "系统错误");
  EXPECT_EQ(boxes.boxes[0].message, ui::handler_failure_text(tk::Error("boom")));
}

TEST_F(HandlerFailure, FailureAfterTheWindowIsGoneShowsNoBox) {
  tk::command("test_failing", [](const std::vector<std::string>&) { throw std::runtime_error("late"); });
  tk::call({"destroy", "."});
  tk::call({"test_failing"});
  EXPECT_TRUE(boxes.boxes.empty());
}

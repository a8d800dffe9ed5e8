// Tk's own dialogs speak the window's language, also when the process runs
// under the C locale. The dialogs here are real ones, read while they are open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "fixtures/fixtures.h"
#include "tk/tk.h"

namespace {

// Sets or unsets an environment variable for the life of the object.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvVar() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class LanguageTest : public fixtures::AppTest {
 protected:
  void SetUp() override { start_in_setup = false; }

  // Once `dialog` is open: records its title and the caption of each of its
  // buttons (child paths relative to the dialog), then presses `close`.
  void read_when_open(const std::string& dialog, const std::vector<std::string>& buttons, const std::string& close) {
    tk::command("language_test_read", [this, dialog, buttons, close](const auto&) {
      if (!tk::exists(dialog)) {
        tk::call({"after", 20, "language_test_read"});
        return;
      }
      title = tk::call({"wm", "title", dialog});
      for (const auto& b : buttons) captions[b] = tk::cget(dialog + "." + b, "-text");
      tk::call({dialog + "." + close, "invoke"});
    });
    tk::call({"after", 20, "language_test_read"});
  }
  std::string title;
  std::map<std::string, std::string> captions;
};

TEST_F(LanguageTest, MessageBoxesAndFolderChooserSpeakChineseUnderTheCLocale) {
  EnvVar lang("LANG", "C"), all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr);
  start();
  EXPECT_EQ(tk::call({"::msgcat::mclocale"}), "zh_cn");
  tk::set_message_box_hook(nullptr);

  read_when_open(".__tk__messagebox", {"yes", "no"}, "no");
  EXPECT_FALSE(tk::ask_yes_no("清空数据库确认", "确定要清空数据库？"));
  EXPECT_EQ(title, "清空数据库确认");
  EXPECT_EQ(captions, (std::map<std::string, std::string>{{"yes", "确定"}, {"no", "取消"}}));

  captions.clear();
  read_when_open(".__tk__messagebox", {"ok"}, "ok");
  tk::show_warning("无法打开目录", "无法打开目录：\n/gone/ 。");
  EXPECT_EQ(captions, (std::map<std::string, std::string>{{"ok", "确定"}}));

  // The folder chooser of the archive setting, untitled by the program.
  captions.clear();
  read_when_open(".__tk_choosedir", {"contents.f2.ok", "contents.f2.cancel"}, "contents.f2.cancel");
  EXPECT_EQ(tk::choose_directory("", ""), "");
  EXPECT_EQ(title, "选择文件夹");
  EXPECT_EQ(captions, (std::map<std::string, std::string>{{"contents.f2.ok", "确定"}, {"contents.f2.cancel", "取消"}}));
}

}  // namespace

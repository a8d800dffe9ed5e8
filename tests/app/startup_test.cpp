#include <gtest/gtest.h>

#include <unistd.h>

#include "app/globals.h"
#include "app/startup.h"
#include "catalog/catalog.h"
#include "catalog/statuslog.h"
#include "fixtures/fixtures.h"
#include "platform/platform.h"

using fixtures::AppTest;

TEST(Geometry, CentresWithTruncation) {
  EXPECT_EQ(app::centred_geometry(1920, 1080, 985, 600), "985x600+467+240");
  EXPECT_EQ(app::centred_geometry(1366, 768, 985, 600), "985x600+190+84");
  EXPECT_EQ(app::centred_geometry(800, 600, 985, 600), "985x600+-92+0");
}

class StartupTest : public AppTest {};

TEST_F(StartupTest, OpensCatalogueBesideProgramAndShowsNineTabs) {
  EXPECT_TRUE(platform::exists(program / "tamseldupfilekiller.db"));
  EXPECT_TRUE(platform::exists(program / "tamseldonate.gif"));
  EXPECT_EQ(tk::call_list({app::MainNoteBook, "tabs"}).size(), 9u);
  EXPECT_EQ(tk::call({app::MainNoteBook, "tab", 1, "-text"}), "  1、目录选取  ");
  EXPECT_EQ(tk::call({app::MainNoteBook, "tab", 8, "-text"}), "  软件信息  ");
  EXPECT_EQ(catalog::label_Status_BarVar.get(), "准备就绪！");
  EXPECT_EQ(tk::call({"wm", "resizable", "."}), "0 0");
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  EXPECT_EQ(std::string(cwd), home.path());
}

TEST_F(StartupTest, LogInsertsNewestOnTopAndCounts) {
  catalog::Fn_Log_InsertList({});
  EXPECT_EQ(var("label_Log_CountVar"), "0 项");
  catalog::Fn_Log_InsertList({{"op", "失败", "a"}, {"op", "失败", "b"}, {"op", "完成", "c"}});
  catalog::Fn_Log_Insert("删除", "完成", "d");
  auto r = rows(catalog::tv_Log);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0][3], "d");
  EXPECT_EQ(r[1][3], "c");
  EXPECT_EQ(r[3][3], "a");
  EXPECT_EQ(r[0][0].size(), 19u);
  EXPECT_EQ(var("label_Log_CountVar"), "4 项");
}

class StartupFailureTest : public AppTest {
 protected:
  void SetUp() override { start_in_setup = false; }
};

TEST_F(StartupFailureTest, UnwritableDonationPictureShowsSystemErrorAndEnds) {
  // A folder in the picture's place cannot be written, whoever runs the test.
  fixtures::make_dirs(program / "tamseldonate.gif");
  boxes.install();
  app::StartOptions opts{program.path(), home.path(), false};
  EXPECT_EQ(app::startup(opts), 1);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "系统错误");
  EXPECT_EQ(boxes.boxes[0].message, "无法创建数据文件！\n请检查 " + program.path() + " 目录的写入权限。");
}

TEST_F(StartupFailureTest, FailingSchemaStepShowsSchemaMessage) {
  {
    catalog::Db db(program / "tamseldupfilekiller.db");
    db.exec("create table hashchecksum_idx (x);");
  }
  boxes.install();
  app::StartOptions opts{program.path(), home.path(), false};
  EXPECT_EQ(app::startup(opts), 1);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "系统错误");
  EXPECT_EQ(boxes.boxes[0].message, "数据库初始失败！\n请删除 " + program.path() + " 目录下的数据文件。");
}

TEST_F(StartupFailureTest, FileThatIsNoDatabaseEndsStartupWithoutBox) {
  fixtures::write_file(program / "tamseldupfilekiller.db", std::string(4096, 'x'));
  boxes.install();
  app::StartOptions opts{program.path(), home.path(), false};
  EXPECT_THROW(app::startup(opts), std::exception);
  EXPECT_TRUE(boxes.boxes.empty());
}

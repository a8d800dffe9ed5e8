// Which start-up message a catalogue failure gets: deleting the catalogue is
// advised only for a file that is no database or is damaged, never for a full
// or failing disk, a lock or a missing permission, which would cost the user a
// healthy catalogue.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>

#include "catalog/catalog.h"
#include "fixtures/fixtures.h"

namespace {

TEST(CatalogueFailure, MessageFollowsWhatTheCodeMeans) {
  fixtures::TempDir program;
  const std::string db_file = program / catalog::DB_FileName;
  fixtures::write_file(db_file, "");
  const std::string delete_it = "数据库初始失败！\n请删除 " + program.path() + " 目录下的数据文件。";
  const std::string disk = "数据文件无法读写！\n请检查 " + db_file + " 所在的磁盘。";
  const std::string in_use = "数据文件正被其他程序使用！\n请关闭正在使用 " + db_file + " 的程序后再启动本软件。";
  struct Case {
    int code;
    std::string message;
    bool names_code;  // the window adds the code's words after the message
  };
  const Case cases[] = {
      {SQLITE_NOTADB, delete_it, true},
      {SQLITE_CORRUPT, delete_it, true},
      {SQLITE_CORRUPT_INDEX, delete_it, true},
      {SQLITE_ERROR, delete_it, true},  // tables in the way of ours
      {SQLITE_FULL, disk, true},
      {SQLITE_IOERR, disk, true},
      {SQLITE_IOERR_WRITE, disk, true},
      {SQLITE_IOERR_SHMSIZE, disk, true},
      {SQLITE_BUSY, in_use, true},
      {SQLITE_LOCKED, in_use, true},
      {SQLITE_READONLY, "无法创建数据文件！\n请检查 " + db_file + " 的写入权限。", false},
      {SQLITE_READONLY_DIRECTORY, "无法创建数据文件！\n请检查 " + program.path() + " 目录的写入权限。", false},
      {SQLITE_NOMEM, "数据库初始失败！", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const catalog::LoadFailure f =
        catalog::catalogue_failure(catalog::DbError("x", c.code, "english words"), db_file, program.path());
    EXPECT_EQ(f.message, c.message);
    EXPECT_EQ(f.sqlite_code, c.names_code ? c.code : 0);
    EXPECT_EQ(f.sys_errno, 0);
  }
}

// The same choice for catalogues met on disk: only the file that is no
// database is to be deleted; a folder that is not there names its errno.
TEST(CatalogueFailure, LoadAdvisesDeletingOnlyAFileThatIsNoDatabase) {
  fixtures::TempDir dir;
  const std::string junk_folder = dir / "junk";
  const std::string gone_folder = dir / "gone";
  fixtures::write_file(junk_folder + "/" + catalog::DB_FileName, std::string(4096, 'x'));
  struct Case {
    std::string program;
    std::string message;
    int sqlite_code;
    int sys_errno;
  };
  const Case cases[] = {
      {junk_folder, "数据库初始失败！\n请删除 " + junk_folder + " 目录下的数据文件。", SQLITE_NOTADB, 0},
      {gone_folder, "无法创建数据文件！\n请检查 " + gone_folder + " 目录的写入权限。", 0, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    catalog::Catalog cat;
    const catalog::LoadFailure f = catalog::Fn_DB_load(cat, c.program);
    EXPECT_FALSE(cat.conn.is_open());
    EXPECT_EQ(f.message, c.message);
    EXPECT_EQ(f.sqlite_code, c.sqlite_code);
    EXPECT_EQ(f.sys_errno, c.sys_errno);
  }
}

}  // namespace

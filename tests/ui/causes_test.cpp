// The words the window gives a failure code: Chinese for every code, the
// same words for an extended code as for its kind, and a number for a code
// without words of its own, so that no English sentence reaches the user.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

#include "catalog/db.h"
#include "ui/causes.h"

namespace {

bool has_latin_letter(const std::string& s) {
  for (unsigned char c : s)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return false;
}

TEST(Causes, EveryCodeIsToldInChinese) {
  for (int code = 0; code <= 300; ++code) {
    EXPECT_FALSE(has_latin_letter(ui::sqlite_cause(code))) << code << ": " << ui::sqlite_cause(code);
    EXPECT_FALSE(has_latin_letter(ui::errno_cause(code))) << code << ": " << ui::errno_cause(code);
  }
  // An extended code is told as its primary code.
  for (int ext : {SQLITE_IOERR_WRITE, SQLITE_IOERR_SHMSIZE, SQLITE_BUSY_SNAPSHOT, SQLITE_CORRUPT_INDEX,
                  SQLITE_READONLY_DBMOVED, SQLITE_CANTOPEN_ISDIR})
    EXPECT_EQ(ui::sqlite_cause(ext), ui::sqlite_cause(ext & 0xff)) << ext;
}

TEST(Causes, TheCasesUsersMeetHaveWordsOfTheirOwn) {
  const std::pair<int, const char*> sqlite[] = {
      {SQLITE_BUSY, "数据库被其他程序锁定"}, {SQLITE_LOCKED, "数据库被其他程序锁定"},
      {SQLITE_FULL, "磁盘空间已满"},         {SQLITE_READONLY, "数据库为只读"},
      {SQLITE_IOERR, "磁盘读写错误"},        {SQLITE_NOTADB, "数据文件已损坏或不是数据库"},
      {SQLITE_CORRUPT, "数据文件已损坏或不是数据库"}, {SQLITE_CANTOPEN, "无法打开数据文件"},
      {SQLITE_PERM, "没有访问权限"},         {SQLITE_ERROR, "数据库结构与本软件不符"},
  };
  for (const auto& [code, words] : sqlite) EXPECT_EQ(ui::sqlite_cause(code), words) << code;
  const std::pair<int, const char*> sys[] = {
      {ENOSPC, "磁盘空间已满"},   {EROFS, "文件系统为只读"},       {EIO, "磁盘读写错误"},
      {EACCES, "没有访问权限"},   {EPERM, "没有访问权限"},         {ENOENT, "文件或目录不存在"},
      {ENAMETOOLONG, "路径或名称过长"}, {ENOTEMPTY, "目录不为空"}, {ELOOP, "路径中有符号链接"},
  };
  for (const auto& [code, words] : sys) EXPECT_EQ(ui::errno_cause(code), words) << code;
  // Codes without words of their own keep their number.
  EXPECT_EQ(ui::sqlite_cause(SQLITE_NOLFS), "数据库错误代码 22");
  EXPECT_EQ(ui::errno_cause(EHOSTDOWN), "系统错误代码 " + std::to_string(EHOSTDOWN));
}

TEST(Causes, AnExceptionIsToldByItsCodeNotItsText) {
  EXPECT_EQ(ui::exception_cause(catalog::DbError("database is locked", SQLITE_BUSY)), "数据库被其他程序锁定");
  EXPECT_EQ(ui::exception_cause(std::system_error(ENOSPC, std::generic_category(), "write")), "磁盘空间已满");
  EXPECT_EQ(ui::exception_cause(std::filesystem::filesystem_error(
                "list", "/x", std::make_error_code(std::errc::permission_denied))),
            "没有访问权限");
  EXPECT_EQ(ui::exception_cause(std::bad_alloc()), "内存不足");
  EXPECT_EQ(ui::exception_cause(std::runtime_error("something in English")), "程序内部错误");
}

}  // namespace

#include "ui/causes.h"

#include <sqlite3.h>

#include <cerrno>
#include <new>
#include <system_error>

#include "catalog/db.h"

namespace ui {

std::string errno_cause(int e) {
  switch (e) {
    case 0: return "未知原因";
    case ENOENT: return "文件或目录不存在";
    case EACCES:
    case EPERM: return "没有访问权限";
    case ENOSPC:
    case EDQUOT: return "磁盘空间已满";
    case EROFS: return "文件系统为只读";
    case EIO: return "磁盘读写错误";
    case ENAMETOOLONG: return "路径或名称过长";
    // The platform's opens without links give ENOTDIR for a link on the path too.
    case ENOTDIR: return "路径中有链接或不是目录的项";
    case EISDIR: return "这是一个目录";
    case ELOOP: return "路径中有符号链接";
    case ENOTEMPTY: return "目录不为空";
    case EEXIST: return "名称已被占用";
    case EBUSY: return "正被系统使用";
    case ETXTBSY: return "文件正被使用";
    case EAGAIN: return "文件正被其他程序使用";
    case ENOMEM: return "内存不足";
    case EMFILE:
    case ENFILE: return "打开的文件过多";
    case EXDEV: return "不能跨磁盘移动";
    case ENOEXEC: return "无法运行该程序";
    case ECANCELED: return "操作已取消";
    case ESTALE: return "文件在处理中发生了变化";
    default: return "系统错误代码 " + std::to_string(e);
  }
}

std::string sqlite_cause(int code) {
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "数据库被其他程序锁定";
    case SQLITE_FULL: return "磁盘空间已满";
    case SQLITE_READONLY: return "数据库为只读";
    case SQLITE_IOERR: return "磁盘读写错误";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return "数据文件已损坏或不是数据库";
    case SQLITE_CANTOPEN: return "无法打开数据文件";
    // The program's statements are fixed: they fail only on a catalogue whose
    // tables are not the ones they were written for.
    case SQLITE_ERROR: return "数据库结构与本软件不符";
    case SQLITE_PERM:
    case SQLITE_AUTH: return "没有访问权限";
    case SQLITE_NOMEM: return "内存不足";
    case SQLITE_TOOBIG: return "数据过大";
    case SQLITE_INTERRUPT: return "操作已取消";
    default: return "数据库错误代码 " + std::to_string(code);
  }
}

std::string exception_cause(const std::exception& e) {
  if (const auto* d = dynamic_cast<const catalog::DbError*>(&e)) return sqlite_cause(d->code());
  // std::filesystem errors are system errors too.
  if (const auto* s = dynamic_cast<const std::system_error*>(&e)) return errno_cause(s->code().value());
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "内存不足";
  return "程序内部错误";
}

}  // namespace ui

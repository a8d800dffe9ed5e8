#include "scan/dupcount.h"

#include <ctime>
#include <utility>
#include <vector>

#include "app/globals.h"
#include "catalog/catalog.h"
#include "catalog/format.h"
#include "catalog/settings.h"
#include "catalog/statuslog.h"
#include "scan/busy.h"

namespace scan {

std::string scan_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%y%m%d%H%M%S", &local);
  return buf;
}

int64_t count_duplicates(catalog::Db& db, int64_t filesize_min, const std::string& stamp,
                         const std::function<void(int64_t, int64_t)>& progress) {
  std::vector<std::pair<std::string, int64_t>> groups;
  {
    catalog::Stmt q = db.prepare(
        "select hashchecksum, count(hashchecksum) cm from target_file where filesize >= ?  and hashchecksum not NULL "
        "group by hashchecksum having cm >1;");
    q.bind(1, filesize_min);
    while (q.step()) groups.emplace_back(q.col_text(0), q.col_int(1));
  }
  const auto n = static_cast<int64_t>(groups.size());
  {
    catalog::Transaction tx(db);
    catalog::Stmt up = db.prepare("update target_file set dup_count =?, scan_tag = ?  where hashchecksum = ?");
    int64_t k = 1;
    for (const auto& [checksum, count] : groups) {
      up.reset();
      up.bind(1, count).bind(2, stamp).bind(3, checksum);
      up.run();
      if (k % 1000 == 0 && progress) progress(k, n);
      ++k;
    }
    tx.commit();
  }
  groups.clear();
  groups.shrink_to_fit();
  // Groups an earlier counting formed that this run no longer forms (a copy
  // was deleted, changed or unmarked) go back to 1; their stamp stays.
  catalog::Stmt reset = db.prepare(
      "update target_file set dup_count = 1 where scan_tag <> ? and dup_count > 1 and filesize >= ? and hashchecksum "
      "not NULL ;");
  reset.bind(1, stamp).bind(2, filesize_min);
  reset.run();
  db.commit();
  return n;
}

void Fn_DupFinder() {
  Fn_Scaning_Disable();
  try {
    const std::string stamp = scan_stamp();
    catalog::Fn_Status_Update(app::status_msg + "正在重置重复文件数据");
    count_duplicates(catalog::conn, catalog::filesize_min, stamp, [](int64_t k, int64_t n) {
      catalog::Fn_Status_Update(app::status_msg + "正在更新重复文件数量，" + catalog::Fn_FormatComma(k) + "个文件，共" +
                                catalog::Fn_FormatComma(n) + "，已完成" + std::to_string(k * 100 / n) + "% ...");
    });
    catalog::Fn_Status_Update(app::status_msg + "重复文件数量更新完成。");
  } catch (const std::exception& e) {
    // Never leave the window busy: every control would stay switched off.
    Fn_Scanned_Enable();
    catalog::Fn_Status_Update(app::status_msg + "重复文件数量更新失败：" + e.what());
    throw;
  }
  Fn_Scanned_Enable();
}

}  // namespace scan

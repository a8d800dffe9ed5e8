// Catalogue maintenance: size, compaction, reset (the settings tab's buttons
// for them are in ui/settings_tab.h).
#pragma once

#include <cstdint>
#include <string>

#include "catalog/db.h"

namespace catalog {

// Bytes the catalogue takes on disk: its file and its write-ahead log.
int64_t Fn_DB_Getsize(const std::string& db_file);

// "文件占用容量：<size>；数据库文件：<path>"
std::string db_info_text(int64_t size, const std::string& real_path);
// Compacts `db` and folds its write-ahead log back into the file, so the
// file itself shrinks.
void compact(Db& db);
// Drops and re-creates the data tables (sys_config stays) in one
// transaction: a failure leaves the catalogue as it was.
void reset_catalogue(Db& db);

}  // namespace catalog

// Catalogue maintenance: size, compaction, reset.
#pragma once

#include <cstdint>
#include <string>

#include "catalog/db.h"

namespace catalog {

// Bytes the catalogue takes on disk: its file and its write-ahead log.
int64_t Fn_DB_Getsize(const std::string& db_file);
// Shows the catalogue's size and path on the settings tab.
void Fn_DB_Info();
// Compacts the catalogue, then shows its size.
void Fn_DB_VACUUM();
// Asks, then empties the catalogue (settings kept) and refreshes the views.
void Fn_DB_Reset();

// "文件占用容量：<size>；数据库文件：<path>"
std::string db_info_text(int64_t size, const std::string& real_path);
// Compacts `db` and folds its write-ahead log back into the file, so the
// file itself shrinks.
void compact(Db& db);
// Drops and re-creates the data tables (sys_config stays) in one
// transaction: a failure leaves the catalogue as it was.
void reset_catalogue(Db& db);

}  // namespace catalog

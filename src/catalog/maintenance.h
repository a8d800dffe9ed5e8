// Catalogue maintenance: size, compaction, reset.
#pragma once

namespace catalog {

// Shows the catalogue's size on the settings tab.
void Fn_DB_Info();

}  // namespace catalog

// Placeholder until this tab's layout lands.
#include "app/tabs.h"

namespace app {
void build_db_tab() {}
}  // namespace app

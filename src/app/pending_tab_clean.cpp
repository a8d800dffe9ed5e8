// Placeholder until this tab's layout lands.
#include "app/tabs.h"

namespace app {
void build_clean_tab() {}
}  // namespace app

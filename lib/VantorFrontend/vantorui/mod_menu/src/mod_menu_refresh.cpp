// The entry through which the installer asks the mod menu to rebuild its list. The menu
// page itself is not part of the program yet, so there is never a live menu to ask.
#include "vantorui/mod_install.h"

namespace vantorui {

void refresh_mod_menu(bool /*scan*/) {}

} // namespace vantorui

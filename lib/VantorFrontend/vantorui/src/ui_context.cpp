#include "vantorui/ui_context.h"

// Defines the interface identifiers of vkd3d's headers once for the whole program (the Windows
// build takes them from the system libraries).
#ifndef _WIN32
#define INITGUID
#include "d3d12_api.h"
#endif

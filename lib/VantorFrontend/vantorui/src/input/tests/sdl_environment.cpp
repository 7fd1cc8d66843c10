// SDL's game controller subsystem for the whole test program, without real devices.
#include "virtual_pad.h"

namespace {

const auto* const g_input_sdl = ::testing::AddGlobalTestEnvironment(new input_test::SdlEnvironment);

} // namespace

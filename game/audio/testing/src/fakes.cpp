/*
 * Installs the runtime's library replacements, then registers the audio library's functions.
 */
#include <audio_testing/fakes.h>

#include <game/audio/functions.h>

#include <vantor/replacements.h>

namespace audio_testing {

void install_audio_world() {
    vantor::put_library_replacements();
    game::audio::register_functions();
}

} // namespace audio_testing

#include "kova/application.h"
#include "kova/inspector.h"
#include "kova/present_queue.h"
#include "kova/state.h"

namespace Kova {

void State::inspect() {
    if (presentQueue == nullptr) {
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(presentQueue->inspectorMutex);
    Inspector* inspector = presentQueue->inspector.get();
    if (inspector == nullptr) {
        return;
    }
    inspector->startFrame();
    if (application != nullptr && application->inspectorOpened) {
        application->inspectorOpened = false;
    }
    inspector->endFrame();
}

} // namespace Kova

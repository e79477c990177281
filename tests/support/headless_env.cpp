// Every test executable starts headless: SDL's dummy video and audio drivers,
// unless the environment already names others (a test under Xvfb sets its own).
// CTest's ENVIRONMENT property cannot carry both: test discovery splits the
// list, so the second entry never reached the test.
#include <cstdlib>

namespace {

struct HeadlessEnv {
    HeadlessEnv() {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
    }
};

const HeadlessEnv g_headless_env;

}  // namespace

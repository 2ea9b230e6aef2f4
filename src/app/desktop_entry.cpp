// The desktop module's one entry point, looked up by the process entry with dlsym.
#include "app/run.hpp"

extern "C" [[noreturn]] __attribute__((visibility("default"))) void mizzlet_run_desktop(
    int argc, char** argv, const volatile std::sig_atomic_t* quit_asked, mizzlet::common::HeldInstance* instance) {
    mizzlet::app::run(argc, argv, quit_asked, instance);
}

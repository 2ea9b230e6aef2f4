#include "app/run.hpp"

#include <cstdio>
#include <cstdlib>

#include <gtk/gtk.h>

#include "config/app_context.hpp"

namespace mizzlet::app {

void run(int argc, char** argv) {
    config::AppContext context = config::build_app_context(config::embedded_pages());
    (void)context;
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "cannot open display\n");
        std::exit(101);
    }
    std::fprintf(stderr, "the desktop shell is not part of this build yet\n");
    std::exit(101);
}

}  // namespace mizzlet::app

#include "shell/display.hpp"

#include <gtk/gtk.h>

namespace mizzlet::shell {

Result<void> open_display(int& argc, char**& argv) {
    if (!gtk_init_check(&argc, &argv)) return std::unexpected(std::string("cannot open display"));
    return {};
}

}  // namespace mizzlet::shell

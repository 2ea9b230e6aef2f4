// Process entry: "--mcp" anywhere among the arguments (argument 0 included) makes this process
// a Model Context Protocol server on standard input and output; anything else runs the
// desktop application, which lives in a module beside the executable so that the MCP mode
// loads nothing of GTK.
#include <dlfcn.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/process.hpp"
#include "mcp/server.hpp"
#include "mcp/stdio_loop.hpp"

namespace {

[[noreturn]] void run_desktop(int argc, char** argv) {
    std::string module = "libmizzlet-desktop.so";
    if (auto exe = mizzlet::common::executable_path()) module = (exe->parent_path() / module).string();
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    using Entry = void (*)(int, char**);
    auto entry = handle ? reinterpret_cast<Entry>(::dlsym(handle, "mizzlet_run_desktop")) : nullptr;
    if (entry == nullptr) {
        // dlerror has nothing to say when the lookup found the symbol with a null value.
        const char* why = ::dlerror();
        std::fprintf(stderr, "error while running the application: %s\n",
                     why ? why : "the desktop module has no entry point");
        std::exit(101);
    }
    entry(argc, argv);
    std::exit(101);  // the desktop never returns
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mcp") == 0) {
            // A reader that goes away must end the loop through a failed write, not kill us.
            std::signal(SIGPIPE, SIG_IGN);
            mizzlet::mcp::mcp_stdio_loop(STDIN_FILENO, STDOUT_FILENO, mizzlet::mcp::handle_mcp_message);
            return 0;
        }
    }
    run_desktop(argc, argv);
}

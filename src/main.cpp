// Process entry: "--mcp" anywhere among the arguments (argument 0 included) makes this process
// a Model Context Protocol server on standard input and output; anything else runs the
// desktop application.
#include <csignal>
#include <cstring>

#include <unistd.h>

#include "app/run.hpp"
#include "mcp/jsonrpc.hpp"
#include "mcp/stdio_loop.hpp"

int main(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mcp") == 0) {
            // A reader that goes away must end the loop through a failed write, not kill us.
            std::signal(SIGPIPE, SIG_IGN);
            mizzlet::mcp::mcp_stdio_loop(STDIN_FILENO, STDOUT_FILENO, mizzlet::mcp::answer_method_not_found);
            return 0;
        }
    }
    mizzlet::app::run(argc, argv);
}

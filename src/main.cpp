// Process entry: "--mcp" alone (or as argument 0) makes this process a Model Context Protocol
// server on standard input and output; "--help" and "--version" are answered here, and any
// other option, or anything beside those three, is refused (exit 2), all without a display;
// otherwise the instance is claimed (a later start hands over to the running one here) and the
// desktop application runs, which lives in a module of its own (beside the executable in a
// build tree, in the private library folder once installed) so that neither the MCP mode nor a
// later start loads anything of GTK.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/paths.hpp"
#include "common/process.hpp"
#include "common/program_files.hpp"
#include "common/single_instance.hpp"
#include "mcp/server.hpp"
#include "mcp/stdio_loop.hpp"
#include "mizzlet_version.hpp"

namespace {

// The program's version (as the desktop side reports it too).
constexpr char kVersion[] = MIZZLET_VERSION;

constexpr char kUsage[] =
    "Usage: mizzlet [OPTION]\n"
    "A desktop pet, a cursor studio and a companion for AI coding tools.\n"
    "\n"
    "  --mcp         serve the Model Context Protocol on standard input and output\n"
    "                (for coding agents; the desktop program must be running)\n"
    "  --autostart   start as the login entry does (quietly, at the edge of the screen)\n"
    "  -h, --help    show this help and exit\n"
    "  --version     show the version and exit\n"
    "\n"
    "Environment: MIZZLET_PORT fixes the bridge port; MIZZLET_DEVTOOLS=1 enables the web\n"
    "inspector; MIZZLET_CONSOLE=1 copies the pages' console to standard error;\n"
    "MIZZLET_INPUT_SOURCE=xinput2 reads input from the X server instead of /dev/input.\n";

enum class Mode { Desktop, Mcp };

int refuse(const std::string& why, const char* arg) {
    std::fprintf(stderr, "mizzlet: %s '%s'\nTry 'mizzlet --help' for more information.\n", why.c_str(), arg);
    return 2;
}

// What the command line asks for: a mode, or an exit code once answered here. "--help" (or
// "-h"), "--version" and "--mcp" stand alone, anything beside them is refused; "--mcp" as
// argument 0 counts as given. Besides those only "--autostart" is known.
std::variant<Mode, int> read_command_line(int argc, char** argv) {
    int alone = 0;  // the index of the standing-alone option; 0: none, or "--mcp" as argument 0
    for (int i = 1; i < argc && alone == 0; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h" || arg == "--version" || arg == "--mcp") alone = i;
    }
    const bool mcp_named = argc > 0 && std::string_view(argv[0]) == "--mcp";
    if (alone != 0 || mcp_named) {
        const std::string arg = alone == 0 ? "--mcp" : argv[alone];
        for (int i = 1; i < argc; ++i)
            if (i != alone) return refuse(arg + " stands alone: unexpected", argv[i]);
        if (arg == "--mcp") return Mode::Mcp;
        if (arg == "--version") {
            std::printf("mizzlet %s\n", kVersion);
            return 0;
        }
        std::fputs(kUsage, stdout);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--autostart") continue;
        return refuse(arg.starts_with('-') ? "unknown option" : "unknown argument", argv[i]);
    }
    return Mode::Desktop;
}

// Set by a SIGTERM or SIGINT that came before the desktop's own handlers were in place.
volatile std::sig_atomic_t quit_asked = 0;
// Its write end is written by the same handler: the read end turns readable and stays so, which
// ends a start's wait for the running instance at once.
int quit_pipe[2] = {-1, -1};

// First thing in desktop mode: until the desktop replaces this handler with its own, a SIGTERM
// or SIGINT (a session ending just after log-in, a service manager, Ctrl+C) is kept for it, so
// that it quits as it would later, instead of killing the process half-started. Both are
// unblocked as well: a launcher may hand them down blocked.
void hold_quit_signals() {
    if (::pipe2(quit_pipe, O_CLOEXEC | O_NONBLOCK) != 0) quit_pipe[0] = quit_pipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = [](int) {
        quit_asked = 1;
        const int saved = errno;
        (void)!::write(quit_pipe[1], "q", 1);
        errno = saved;
    };
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigset_t both;
    sigemptyset(&both);
    for (int signal : {SIGTERM, SIGINT}) {
        ::sigaction(signal, &action, nullptr);
        sigaddset(&both, signal);
    }
    ::sigprocmask(SIG_UNBLOCK, &both, nullptr);
}

// The process a restart replaces: the restart names it in the environment.
pid_t predecessor_of_restart() {
    const char* named = std::getenv(mizzlet::common::kRestartedVariable);
    if (named == nullptr) return 0;
    pid_t pid = 0;
    const std::string_view text(named);
    std::from_chars(text.data(), text.data() + text.size(), pid);
    ::unsetenv(mizzlet::common::kRestartedVariable);
    return pid > 0 ? pid : -1;  // -1: restarted by a process that did not say which
}

// One desktop instance per session, settled before anything of the desktop loads: a later start
// hands over and ends here (0), as does one told to end while it waits; one that the running one
// neither answers nor lets go of in time ends with 1 and shows nothing. A folder that cannot
// hold the lock (so no other instance can hold it either) starts this one without it.
std::unique_ptr<mizzlet::common::PrimaryInstance> claim_or_hand_over() {
    namespace common = mizzlet::common;
    common::ClaimOptions options;
    options.predecessor = predecessor_of_restart();
    if (options.predecessor != 0) options.limit = common::kRestartLimit;
    options.interrupt = quit_pipe[0];
    auto dir = common::instance_dir();
    if (!dir) return nullptr;
    auto claimed = common::claim_instance(*dir, options);
    if (!claimed) {
        std::fprintf(stderr, "[mizzlet] single instance: %s\n", claimed.error().c_str());
        return nullptr;
    }
    if (std::holds_alternative<common::HandedOver>(*claimed) || std::holds_alternative<common::Interrupted>(*claimed))
        std::exit(0);
    if (std::holds_alternative<common::Unanswered>(*claimed)) {
        std::fprintf(stderr,
                     "mizzlet: another Mizzlet runs in this session (%s) and neither answered nor ended "
                     "within %lld s; not starting a second one\n",
                     dir->c_str(),
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(options.limit).count()));
        std::exit(1);
    }
    auto instance = std::move(std::get<std::unique_ptr<common::PrimaryInstance>>(*claimed));
    // The process ends through std::exit, on a start-up failure too: the lock file and the
    // socket go with it.
    instance->release_at_exit();
    return instance;
}

[[noreturn]] void run_desktop(int argc, char** argv) {
    hold_quit_signals();
    // Never released: the process ends through std::exit or _exit, and the instance's own exit
    // handler lets go of it.
    const auto instance = claim_or_hand_over();
    if (quit_asked) std::exit(0);  // nothing of GTK or WebKit loaded for it
    std::string module = mizzlet::common::kDesktopModuleName;
    if (auto exe = mizzlet::common::executable_path()) module = mizzlet::common::desktop_module_path(*exe).string();
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    using Entry = void (*)(int, char**, const volatile std::sig_atomic_t*, mizzlet::common::HeldInstance*);
    auto entry = handle ? reinterpret_cast<Entry>(::dlsym(handle, "mizzlet_run_desktop")) : nullptr;
    if (entry == nullptr) {
        // dlerror has nothing to say when the lookup found the symbol with a null value.
        const char* why = ::dlerror();
        std::fprintf(stderr, "error while running the application: %s\n",
                     why ? why : "the desktop module has no entry point");
        std::exit(101);
    }
    entry(argc, argv, &quit_asked, instance.get());
    std::exit(101);  // the desktop never returns
}

}  // namespace

int main(int argc, char** argv) {
    const auto asked = read_command_line(argc, argv);
    if (const int* code = std::get_if<int>(&asked)) return *code;
    if (std::get<Mode>(asked) == Mode::Mcp) {
        // A reader that goes away must end the loop through a failed write, not kill us.
        std::signal(SIGPIPE, SIG_IGN);
        mizzlet::mcp::mcp_stdio_loop(STDIN_FILENO, STDOUT_FILENO, mizzlet::mcp::handle_mcp_message);
        return 0;
    }
    run_desktop(argc, argv);
}

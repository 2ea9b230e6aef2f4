// What the pages may call of the shell's built-in operations. The program's own commands are
// outside this grant: every page may invoke each of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mizzlet::config {

struct ModuleGrant {
    std::string module;                   // "window", "event", "process", ...
    std::vector<std::string> operations;  // allowed operations of that module
};

struct PageCapability {
    std::vector<std::string> windows;  // labels, matched exactly
    std::vector<ModuleGrant> allowed;  // granted to every window alike; nothing is denied or scoped
};

const PageCapability& page_capability();

// A built-in operation is allowed only for one of the eight windows, a page of our own
// (served from the embedded set) and an operation in the grant.
bool page_operation_allowed(const PageCapability& grant, std::string_view window_label, bool local_origin,
                            std::string_view module, std::string_view operation);

}  // namespace mizzlet::config

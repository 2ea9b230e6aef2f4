#include "config/permissions.hpp"

#include <gtest/gtest.h>

using namespace mizzlet::config;

TEST(PagePermissions, GrantCoversTheEightWindowsAndNothingElse) {
    const auto& grant = page_capability();
    std::size_t operations = 0;
    for (const auto& m : grant.allowed) operations += m.operations.size();
    EXPECT_EQ(operations, 110u);
    EXPECT_EQ(grant.windows.size(), 8u);

    struct Case {
        const char* label;
        bool local;
        const char* module;
        const char* op;
        bool allowed;
    } cases[] = {
        {"main", true, "window", "set_position", true},       {"kelo-widget", true, "event", "emit", true},
        {"updater", true, "window", "close", true},           {"perm-guide", true, "window", "start_dragging", true},
        {"quota-widget", true, "process", "exit", true},      {"cursor-studio", true, "autostart", "is_enabled", true},
        {"main", true, "global-shortcut", "register", false}, {"main", true, "global-shortcut", "is_registered", false},
        {"main", false, "window", "outer_position", false},  // not one of our pages
        {"other", true, "window", "outer_position", false},  // not one of our windows
        {"Main", true, "window", "outer_position", false},   // labels match exactly
        {"main", true, "window", "set_fullscreen", false},    {"main", true, "fs", "read_file", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(page_operation_allowed(grant, c.label, c.local, c.module, c.op), c.allowed)
            << c.label << " " << c.module << ":" << c.op;
}

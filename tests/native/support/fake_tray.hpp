// A tray port that keeps the marks, texts and tooltip it was given, and the definition it was
// built from so that a test can click its items.
#pragma once

#include <map>
#include <string>

#include "shell/tray.hpp"

namespace mizzlet::test_support {

class FakeTray final : public shell::TrayPort {
public:
    void set_checked(const std::string& id, bool checked) override { checks[id] = checked; }
    void set_text(const std::string& id, const std::string& text) override { texts[id] = text; }
    void set_tooltip(const std::string& text) override { tooltip = text; }

    // A click as a menu host sends it: any id, whether the item is shown enabled or not.
    void click(const std::string& id) const { definition.on_menu_event(id); }

    std::map<std::string, bool> checks;
    std::map<std::string, std::string> texts;
    std::string tooltip;
    shell::TrayIconDefinition definition;
};

}  // namespace mizzlet::test_support

// A tray port that keeps the marks, texts and tooltip it was given.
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

    std::map<std::string, bool> checks;
    std::map<std::string, std::string> texts;
    std::string tooltip;
};

}  // namespace mizzlet::test_support

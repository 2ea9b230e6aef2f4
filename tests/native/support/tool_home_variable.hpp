// An AI tool's own home variable (CODEX_HOME, CLAUDE_CONFIG_DIR) as a test sets it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace mizzlet::test_support {

enum class Variable { unset, empty, absolute, relative };

// Sets the variable `name` for the scope: unset, empty, or naming `folder` by its absolute path
// or by the path that leads to it from the working folder (the same folder, as a tool started
// here would resolve it).
class ScopedHomeVariable {
public:
    ScopedHomeVariable(const char* name, Variable kind, const std::filesystem::path& folder)
        : value_(value_of(kind, folder)), env_(name, value_ ? value_->c_str() : nullptr) {}

private:
    static std::optional<std::string> value_of(Variable kind, const std::filesystem::path& folder) {
        switch (kind) {
            case Variable::unset: return std::nullopt;
            case Variable::empty: return std::string();
            case Variable::absolute: return folder.string();
            case Variable::relative: return std::filesystem::relative(folder, std::filesystem::current_path()).string();
        }
        return std::nullopt;
    }

    std::optional<std::string> value_;
    ScopedEnv env_;
};

}  // namespace mizzlet::test_support

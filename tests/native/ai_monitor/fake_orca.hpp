// Small stand-ins for Orca's command-line tool: shell scripts written by the test that print
// the answer files the test puts beside them, chosen by their arguments, and log every run.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "ai_monitor/support.hpp"

namespace mizzlet::ai_monitor_test {

inline std::filesystem::path write_script(const std::filesystem::path& path, std::string_view body) {
    write_file(path, "#!/bin/sh\n" + std::string(body) + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

// Answers "worktree ps ..." with worktrees.json and "bot item list --bot NAME ..." with
// bot-NAME.json; a missing file makes it fail with code 1.
class FakeOrca {
public:
    explicit FakeOrca(std::filesystem::path dir) : dir_(std::move(dir)) {
        std::filesystem::create_directories(dir_);
        write_script(tool(), "d='" + dir_.string() + "'\n" + R"(printf '%s\n' "$*" >> "$d/runs"
case "$1" in
  worktree) f="$d/worktrees.json" ;;
  bot) f="$d/bot-$5.json" ;;
  *) exit 2 ;;
esac
[ -f "$f" ] || exit 1
exec /bin/cat "$f")");
    }

    std::filesystem::path tool() const { return dir_ / "orca"; }
    void answer_worktrees(std::string_view json) const { write_file(dir_ / "worktrees.json", json); }
    void answer_bot(std::string_view bot, std::string_view json) const {
        write_file(dir_ / ("bot-" + std::string(bot) + ".json"), json);
    }

    // The argument lists of the runs so far, one line each.
    std::vector<std::string> runs() const {
        std::vector<std::string> lines;
        std::ifstream in(dir_ / "runs");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    std::filesystem::path dir_;
};

}  // namespace mizzlet::ai_monitor_test

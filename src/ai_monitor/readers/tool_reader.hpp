// The plug point of the per-tool readers. A reader is a cache type plus two functions:
//
//   struct ClaudeStatusCache { ... };
//   AiToolStatus read_claude_status(const ScanContext& scan, ClaudeStatusCache& cache);
//   void acknowledge_claude_status(ClaudeStatusCache& cache);  // forget the pending request
//
// and one line in make_tool_reader (tool_readers.cpp). A tool without a reader is reported with
// its installed test, idle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "ai_monitor/tool_status.hpp"

namespace mizzlet::ai_monitor {

// What one scan hands every reader.
struct ScanContext {
    const std::filesystem::path& home;
    std::uint64_t now = 0;           // taken once per scan
    std::uint64_t dismissed_at = 0;  // the user's latest acknowledgement of this tool, 0 when none
    bool primed = false;             // false during the first scan after start: record a baseline
    const std::set<std::string>& disabled;
    const std::map<std::string, std::string>& previous_states;  // id -> state of the previous scan
};

class ToolReader {
public:
    virtual ~ToolReader() = default;
    // Exactly one status for the tool; every failure to read becomes part of it.
    virtual AiToolStatus read(const ScanContext& scan) = 0;
    // The user acknowledged the tool: drop what the reader keeps as pending attention.
    virtual void acknowledge() = 0;
};

template <typename Cache, AiToolStatus (*Read)(const ScanContext&, Cache&), void (*Acknowledge)(Cache&)>
class CachedToolReader final : public ToolReader {
public:
    AiToolStatus read(const ScanContext& scan) override { return Read(scan, cache_); }
    void acknowledge() override { Acknowledge(cache_); }
    Cache& cache() { return cache_; }

private:
    Cache cache_;
};

template <typename Cache, AiToolStatus (*Read)(const ScanContext&, Cache&), void (*Acknowledge)(Cache&)>
std::unique_ptr<ToolReader> make_reader() {
    return std::make_unique<CachedToolReader<Cache, Read, Acknowledge>>();
}

// The reader of a built-in tool, or none while the tool has no reader yet.
std::unique_ptr<ToolReader> make_tool_reader(std::string_view id);

}  // namespace mizzlet::ai_monitor

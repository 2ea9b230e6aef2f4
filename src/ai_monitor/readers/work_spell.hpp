// The small state machine of the readers that see a tool's work only as changes to its files
// (DeepSeek Harness, Devin): a spell of work under way (a step running, or an answer being
// written), carried while the files keep quiet for a while, and an attention waiting to be shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ai_monitor/readers/pending_attention.hpp"
#include "ai_monitor/readers/tool_reader.hpp"

namespace mizzlet::ai_monitor {

struct WorkSpell {
    bool working = false;
    bool replying = false;  // the work is an answer being written
    std::uint64_t working_since_ms = 0;
    std::string working_detail;
    std::string reply_text;  // the answer being written, where the reader knows it
    std::optional<PendingAttention> pending_attention;

    // Work starts (or goes on) from `since`; an attention not yet shown is dropped.
    void start(std::string detail, std::uint64_t since, bool answering, std::string answer = {});
    void stop();
    // The work ends with an attention: waiting for the user (long window) or finished.
    void raise(std::string detail, std::uint64_t now, bool long_window);
    // A scan that saw no change: a spell past its carry window ends. When that spell was an
    // answer being written, the answer's text (maybe empty): the caller says it has been written.
    std::optional<std::string> lapse(std::uint64_t now);
    // Working while the spell lasts, else the attention while it still counts, else `status` idle.
    AiToolStatus status(const ScanContext& scan, AiToolStatus status);
};

}  // namespace mizzlet::ai_monitor

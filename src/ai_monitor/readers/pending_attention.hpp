// The attention a reader keeps for its tool: shown while it is newer than the user's latest
// acknowledgement and young enough (90 s when the tool waits for the user, 35 s when work
// finished or a reply came), dropped once it is neither. Shared by the tools' readers, with the
// labelled detail texts they use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai_monitor/tool_status.hpp"

namespace mizzlet::ai_monitor {

inline constexpr std::uint64_t kWaitingAttentionMs = 90'000;
inline constexpr std::uint64_t kFinishedAttentionMs = 35'000;
// A working state seen only from files is carried this long without a further change.
inline constexpr std::uint64_t kWorkingCarryMs = 90'000;
// A reply seen being written (a log or database just changed) is carried this long.
inline constexpr std::uint64_t kReplyingCarryMs = 7'000;

// now - then, 0 when negative.
inline std::uint64_t age_ms(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

struct PendingAttention {
    std::string detail;
    std::uint64_t at_ms = 0;
    bool long_window = false;  // the tool waits for the user
};

// Shows `pending` in `status` when it still counts; drops it when it no longer does.
bool show_pending_attention(std::optional<PendingAttention>& pending, std::uint64_t now, std::uint64_t dismissed_at,
                            AiToolStatus& status);

enum class DetailLabel { executing, running, thinking, confirm, replying, finished };

// "<label> · <text>", or the label's own short form when the text is empty.
std::string labelled_detail(DetailLabel label, std::string_view text);

// The tool works: state "working", the detail ("运行中…" when empty), updated_at `since_ms`.
void set_working(AiToolStatus& status, std::string_view detail, std::uint64_t since_ms);

}  // namespace mizzlet::ai_monitor

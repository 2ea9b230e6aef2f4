#include "ai_monitor/readers/work_spell.hpp"

namespace mizzlet::ai_monitor {

void WorkSpell::start(std::string detail, std::uint64_t since, bool answering, std::string answer) {
    working = true;
    replying = answering;
    working_since_ms = since;
    working_detail = std::move(detail);
    reply_text = std::move(answer);
    pending_attention.reset();
}

void WorkSpell::stop() {
    working = false;
    replying = false;
    working_detail.clear();
    reply_text.clear();
}

void WorkSpell::raise(std::string detail, std::uint64_t now, bool long_window) {
    stop();
    pending_attention = PendingAttention{std::move(detail), now, long_window};
}

std::optional<std::string> WorkSpell::lapse(std::uint64_t now) {
    if (!working) return std::nullopt;
    const std::uint64_t window = replying ? kReplyingCarryMs : kWorkingCarryMs;
    if (age_ms(now, working_since_ms) <= window) return std::nullopt;
    const bool was_replying = replying;
    std::string answer = std::move(reply_text);
    stop();
    if (!was_replying) return std::nullopt;
    return answer;
}

AiToolStatus WorkSpell::status(const ScanContext& scan, AiToolStatus status) {
    if (working) set_working(status, working_detail, working_since_ms);
    else show_pending_attention(pending_attention, scan.now, scan.dismissed_at, status);
    return status;
}

}  // namespace mizzlet::ai_monitor

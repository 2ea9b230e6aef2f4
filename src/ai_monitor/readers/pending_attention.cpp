#include "ai_monitor/readers/pending_attention.hpp"

namespace mizzlet::ai_monitor {

bool show_pending_attention(std::optional<PendingAttention>& pending, std::uint64_t now, std::uint64_t dismissed_at,
                            AiToolStatus& status) {
    if (!pending) return false;
    const std::uint64_t window = pending->long_window ? kWaitingAttentionMs : kFinishedAttentionMs;
    if (pending->at_ms <= dismissed_at || age_ms(now, pending->at_ms) > window) {
        pending.reset();
        return false;
    }
    status.state = "attention";
    status.detail = pending->detail;
    status.updated_at = pending->at_ms;
    return true;
}

std::string labelled_detail(DetailLabel label, std::string_view text) {
    struct Forms {
        std::string_view prefix;
        std::string_view empty;
    };
    static constexpr Forms kForms[] = {
        {"执行中 · ", "执行中…"},  {"运行中 · ", "运行中…"}, {"思考中 · ", "思考中…"},
        {"待确认 · ", "等你确认"}, {"回复中 · ", "回复中…"}, {"已完成 · ", "已完成"},
    };
    const Forms& forms = kForms[static_cast<int>(label)];
    if (text.empty()) return std::string(forms.empty);
    std::string detail(forms.prefix);
    detail += text;
    return detail;
}

void set_working(AiToolStatus& status, std::string_view detail, std::uint64_t since_ms) {
    status.state = "working";
    status.detail = detail.empty() ? "运行中…" : std::string(detail);
    status.updated_at = since_ms;
}

}  // namespace mizzlet::ai_monitor

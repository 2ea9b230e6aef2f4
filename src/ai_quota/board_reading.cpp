#include "ai_quota/board_reading.hpp"

namespace mizzlet::ai_quota {

namespace fs = std::filesystem;

OverviewSources board_sources() {
    OverviewSources sources;
    sources.tokens = [](const fs::path& home, std::uint64_t since_ms, std::uint64_t now_ms) {
        return tool_tokens_since(home, since_ms, now_ms, std::chrono::steady_clock::now() + kQuotaTokensWait);
    };
    return sources;
}

BoardReading::BoardReading(OverviewSources sources, std::chrono::milliseconds limit)
    : sources_(std::move(sources)), limit_(limit) {}

std::optional<std::expected<QuotaSnapshot, std::string>> BoardReading::run(const fs::path& home, std::uint64_t since_ms,
                                                                           std::uint64_t now_ms, bool begun_after) {
    auto answer = overviews_.call(
        limit_,
        [home, since_ms, now_ms, sources = sources_] {
            return Overview{home, build_quota_overview(home, since_ms, now_ms, sources)};
        },
        begun_after);
    // An overview still under way for another home (there is one home but in tests) says
    // nothing of this one.
    if (!answer.fresh || answer.value->home != home) return std::nullopt;
    return std::move(answer.value->board);
}

std::expected<QuotaSnapshot, std::string> BoardReading::read(const fs::path& home, std::uint64_t since_ms,
                                                             std::uint64_t now_ms) {
    if (auto board = run(home, since_ms, now_ms, false)) return std::move(*board);
    return read_stored_quota_board(home, now_ms);
}

QuotaSnapshot BoardReading::read_after_change(const fs::path& home, std::uint64_t since_ms, std::uint64_t now_ms,
                                              QuotaStore saved) {
    if (auto board = run(home, since_ms, now_ms, true); board && board->has_value()) return std::move(**board);
    return stored_quota_board(std::move(saved), now_ms);
}

}  // namespace mizzlet::ai_quota

#include "ai_monitor/usage/throughput.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "ai_monitor/readers/brain_transcripts.hpp"
#include "ai_monitor/readers/claude_logs.hpp"
#include "ai_monitor/readers/codex_logs.hpp"
#include "ai_monitor/usage/log_helpers.hpp"

namespace mizzlet::ai_monitor {

namespace {

constexpr std::uint64_t kLookAheadMs = 60'000;
constexpr std::uint64_t kRunGapMs = 180'000;
constexpr std::size_t kRunTurns = 10;
constexpr std::uint64_t kTrustedDurationMs = 500;
constexpr std::uint64_t kDurationMinMs = 2'000, kDurationMaxMs = 60'000;
constexpr std::uint64_t kSingleTurnGuessMs = 15'000;
constexpr std::uint64_t kAverageMinMs = 5'000, kAverageMaxMs = 25'000;
constexpr std::uint64_t kGapFloorMs = 1'000;
constexpr std::uint64_t kEstimateFloorMs = 2'000;

bool has_throughput(std::string_view id) {
    return id == "orca" || id == "codex" || id == "claude" || id == "antigravity";
}

}  // namespace

AiToolThroughput compute_throughput(std::vector<TokenTurn> turns, std::uint64_t now) {
    const AiToolThroughput none{};
    const std::uint64_t since = now > kThroughputLookBackMs ? now - kThroughputLookBackMs : 0;
    const std::uint64_t until = saturating_add(now, kLookAheadMs);
    std::erase_if(turns,
                  [&](const TokenTurn& t) { return t.end_ms < since || t.end_ms > until || t.total_tokens == 0; });
    if (turns.empty()) return none;
    std::stable_sort(turns.begin(), turns.end(),
                     [](const TokenTurn& a, const TokenTurn& b) { return a.end_ms < b.end_ms; });

    // The newest run: back from the newest turn while the turns follow each other closely.
    std::size_t first = turns.size() - 1;
    while (turns.size() - first < kRunTurns && first > 0 && turns[first].end_ms - turns[first - 1].end_ms <= kRunGapMs)
        --first;
    const std::span<const TokenTurn> run(turns.data() + first, turns.size() - first);
    const TokenTurn& newest = run.back();
    if (now > newest.end_ms && now - newest.end_ms > kRunGapMs) return none;

    std::uint64_t output = 0, gaps = 0;
    for (std::size_t i = 0; i < run.size(); ++i) {
        output = saturating_add(output, run[i].output_tokens);
        if (i > 0) gaps = saturating_add(gaps, std::max(run[i].end_ms - run[i - 1].end_ms, kGapFloorMs));
    }
    if (output == 0) return none;

    // The oldest turn's own time: its logged duration when there is a trustworthy one, else a guess.
    std::uint64_t first_turn_ms;
    if (run.front().duration_ms >= kTrustedDurationMs)
        first_turn_ms = std::clamp(run.front().duration_ms, kDurationMinMs, kDurationMaxMs);
    else if (run.size() == 1) first_turn_ms = kSingleTurnGuessMs;
    else first_turn_ms = std::clamp(gaps / (run.size() - 1), kAverageMinMs, kAverageMaxMs);
    const std::uint64_t total_ms = std::max(saturating_add(first_turn_ms, gaps), kEstimateFloorMs);

    double tps = std::round(static_cast<double>(output) * 1000.0 / static_cast<double>(total_ms) * 10.0) / 10.0;
    if (!std::isfinite(tps) || tps < 0) tps = 0;
    return AiToolThroughput{tps, output, run.size(), newest.end_ms, true};
}

TurnSource log_turn_source(const std::filesystem::path& home) {
    return [home](std::string_view id, std::uint64_t since_ms) -> std::vector<TokenTurn> {
        try {
            if (id == "claude") return read_claude_usage(home, since_ms).turns;
            if (id == "codex") return read_codex_usage(home, since_ms).turns;
            if (id == "orca") return read_orca_usage(home, since_ms).turns;
            if (id == "antigravity") {
                const auto orca_ids = orca_conversation_ids(home);
                return read_antigravity_usage(home, since_ms, &orca_ids).turns;
            }
        } catch (const std::exception&) {
            // A reader's fault costs the figure, never the scan.
        }
        return {};
    };
}

void add_throughput(StatusList& list, std::uint64_t now, const TurnSource& turns) {
    const std::uint64_t since = now > kThroughputLookBackMs ? now - kThroughputLookBackMs : 0;
    for (auto& status : list) {
        if ((status.state != "working" && status.state != "attention") || !has_throughput(status.id)) {
            status.throughput.reset();
            continue;
        }
        status.throughput = compute_throughput(turns(status.id, since), now);
    }
}

}  // namespace mizzlet::ai_monitor

// The quota board within a time limit, for the callers that answer someone waiting: the
// bridge's view ("/api/quotas", the agents' get_ai_quotas) and the quota widget's commands.
//
// An overview reads other tools' files first, and a first reading of a huge log on a busy
// machine takes tens of seconds (a stalled mount, forever). So overviews run one at a time on a
// thread of their own, and a caller waits for one at most its limit. Past it, the answer is
// what is known: the board as the store holds it (what the last overview merged, and every
// change saved since), marked reading, while the overview goes on and lands in the store for
// the answers after. Whether the answer is complete depends on the machine; that there is one
// does not.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "ai_quota/overview.hpp"
#include "common/deadline_call.hpp"

namespace mizzlet::ai_quota {

// Below the agents' three seconds for a reply (mcp::BridgeTimeLimits::receive), with room for
// a busy machine to hand the answer over.
inline constexpr std::chrono::milliseconds kBoardReadingLimit{1000};

// Today's logs are waited for this long at most within an overview: logs still being read then
// give what was read of them (QuotaItem::used_today_reading).
inline constexpr std::chrono::milliseconds kQuotaTokensWait{2000};

// The overview's sources with that wait on the token logs.
OverviewSources board_sources();

class BoardReading {
public:
    explicit BoardReading(OverviewSources sources = board_sources(),
                          std::chrono::milliseconds limit = kBoardReadingLimit);

    // The overview of `home` when one ends within the limit (its error text when it fails);
    // past the limit the store's board (read_stored_quota_board), marked reading.
    std::expected<QuotaSnapshot, std::string> read(const std::filesystem::path& home, std::uint64_t since_ms,
                                                   std::uint64_t now_ms);

    // After the caller saved `saved`: an overview begun after this call when it ends within the
    // limit, else the board of `saved`, marked reading. Never an error: the change is saved,
    // and an overview that fails after it (its lock wait run out) does not unsay that.
    QuotaSnapshot read_after_change(const std::filesystem::path& home, std::uint64_t since_ms, std::uint64_t now_ms,
                                    QuotaStore saved);

private:
    struct Overview {
        std::filesystem::path home;
        std::expected<QuotaSnapshot, std::string> board;
    };
    // The overview this call waited for, if it ended in time and was of `home`.
    std::optional<std::expected<QuotaSnapshot, std::string>> run(const std::filesystem::path& home,
                                                                 std::uint64_t since_ms, std::uint64_t now_ms,
                                                                 bool begun_after);

    const OverviewSources sources_;
    const std::chrono::milliseconds limit_;
    common::DeadlineCall<Overview> overviews_;
};

}  // namespace mizzlet::ai_quota

// Discovery the test holds at a gate, so an overview stays under way for as long as the test
// wants. It finds one live Codex account, "codex::acct", seen at the number of the discovery
// (1, 2, ...): the store tells which overview landed last. Today's Codex tokens are 42.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <vector>

#include "ai_quota/overview.hpp"

namespace mizzlet::test_support {

struct HeldDiscovery {
    static constexpr std::uint64_t kResetAt = 1'800'000'000'000;

    struct Gate {
        std::promise<void> open;
        std::shared_future<void> opened = open.get_future().share();
        std::atomic<std::uint64_t> runs{0};
    };
    // Shared with the overviews, which may outlive a failed test.
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    bool released = false;

    static ai_quota::QuotaItem live_codex(std::uint64_t seen) {
        ai_quota::QuotaItem q;
        q.id = "codex::acct";
        q.provider = "codex";
        q.name = "Codex";
        q.is_active = true;
        q.source = "local-live";
        q.quota_known = true;
        q.remaining_pct = 40;
        q.reset_at_ms = kResetAt;
        q.last_seen_ms = seen;
        return q;
    }

    ai_quota::OverviewSources sources() const {
        ai_quota::OverviewSources s;
        s.discover = [gate = gate](const std::filesystem::path&, std::uint64_t, std::uint64_t) {
            ai_quota::DiscoveredAccounts found;
            found.shown.push_back(live_codex(++gate->runs));
            gate->opened.wait();
            return found;
        };
        s.tokens = [](const std::filesystem::path&, std::uint64_t, std::uint64_t) {
            return std::vector<ai_quota::ToolTokens>{{"codex", 42}};
        };
        return s;
    }

    void release() {
        if (released) return;
        released = true;
        gate->open.set_value();
    }
    ~HeldDiscovery() { release(); }
};

}  // namespace mizzlet::test_support

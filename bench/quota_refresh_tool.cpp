// The quota refresh benchmark's helper, run by bench/quota_refresh.sh:
//   quota_refresh_tool time HOME SINCE_MS WARM_RUNS
//       one cold quota overview (a fresh process: no log parsed yet), as `get_ai_quotas` builds
//       it: discovery over every tool's files, today's usage, the store merged and saved; then
//       WARM_RUNS more over the unchanged files. Prints "cold_ms warm_median_ms items";
//   quota_refresh_tool grow HOME TOOL START_MB END_MB STEPS [LOGS]
//       LOGS logs (1 unless given) of TOOL ("codex", "codex-norate": a Codex rollout without
//       rate limits, "claude", "claude-nocost": a Claude Code transcript without cost lines, or
//       "antigravity": a conversation's transcript) written below HOME to START_MB each, then
//       grown to END_MB each in STEPS appends, as agents write them, with an overview after each
//       round of appends: what the quota view asks while the agents work. Prints the bytes the
//       process read (rchar), its CPU time over the appends and overviews, and the logs' final
//       size together: "read_bytes cpu_ms log_bytes";
//   quota_refresh_tool once HOME
//       one cold overview over HOME as it is: "read_bytes cpu_ms".
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ai_quota/overview.hpp"
#include "common/time.hpp"
#include "support/process_figures.hpp"

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::uint64_t now_ms() { return static_cast<std::uint64_t>(std::max<std::int64_t>(mizzlet::common::unix_now_ms(), 0)); }

// About `bytes` of a working session's lines, as the tool writes them: mostly tool output, a
// request's usage now and then, and with it the rate limits (Codex, unless "codex-norate": a
// login by API key) or the spend (Claude Code, unless "claude-nocost"); Antigravity's planner
// replies with their tokens between the user's inputs.
std::string session_lines(const std::string& tool, std::uint64_t bytes, std::uint64_t& line, std::uint64_t at_ms) {
    const std::string output(3000, 'x');
    std::string text;
    while (text.size() < bytes) {
        const std::string n = std::to_string(++line);
        const std::string time = iso(at_ms + line % 1000);
        if (tool == "codex" || tool == "codex-norate") {
            if (line % 8 == 0)
                text +=
                    R"({"timestamp":")" + time +
                    R"(","type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":900,"cached_input_tokens":500,"output_tokens":)" +
                    n +
                    (tool == "codex"
                         ? R"(}},"rate_limits":{"primary":{"used_percent":12.5,"window_minutes":300,"resets_at":4102444800},"secondary":{"used_percent":40,"window_minutes":10080,"resets_at":4102444800},"plan_type":"plus"}}})"
                         : R"(}},"rate_limits":null}})");
            else
                text += R"({"timestamp":")" + time +
                        R"(","type":"response_item","payload":{"type":"function_call_output","call_id":"c)" + n +
                        R"(","output":")" + output + R"("}})";
        } else if (tool == "antigravity") {
            if (line % 4 == 0)
                text += R"({"type":"PLANNER_RESPONSE","created_at":")" + time + R"(","response":")" + output +
                        R"(","input_tokens":900,"cache_read_tokens":500,"output_tokens":)" + n + "}";
            else text += R"({"type":"USER_INPUT","created_at":")" + time + R"(","content":")" + output + R"("})";
        } else {
            if (line % 8 == 0)
                text += R"({"type":"assistant","timestamp":")" + time + R"(","requestId":"req_)" + n +
                        R"(","entrypoint":"cli","message":{"id":"msg_)" + n +
                        R"(","usage":{"input_tokens":120,"output_tokens":300,"cache_read_input_tokens":4000}}})";
            else if (line % 8 == 4 && tool == "claude")
                text += R"({"type":"cost-state","startTime":)" + std::to_string(at_ms) + R"(,"totalCostUSD":)" +
                        std::to_string(double(line) / 1000) + "}";
            else
                text += R"({"type":"user","timestamp":")" + time +
                        R"(","entrypoint":"cli","message":{"content":[{"type":"tool_result","content":")" + output +
                        R"("}]}})";
        }
        text += '\n';
    }
    return text;
}

std::filesystem::path log_path(const std::filesystem::path& home, const std::string& tool, int index) {
    const std::string n = std::to_string(index);
    if (tool == "codex" || tool == "codex-norate")
        return home / (".codex/sessions/2026/12/17/rollout-growing-" + n + ".jsonl");
    if (tool == "antigravity")
        return home / (".gemini/antigravity/brain/growing-" + n + "/.system_generated/logs/transcript.jsonl");
    return home / (".claude/projects/-work-app/growing-" + n + ".jsonl");
}

int grow(const std::filesystem::path& home, const std::string& tool, std::uint64_t start_mb, std::uint64_t end_mb,
         int steps, int logs) {
    namespace fs = std::filesystem;
    const std::uint64_t start = now_ms();
    std::uint64_t line = 0;
    for (int k = 0; k < logs; ++k) {
        const fs::path log = log_path(home, tool, k);
        fs::create_directories(log.parent_path());
        std::ofstream out(log, std::ios::binary | std::ios::trunc);
        out << session_lines(tool, start_mb << 20, line, start);
    }
    const std::uint64_t since = start - 3'600'000;
    const std::uint64_t step_bytes = ((end_mb - start_mb) << 20) / std::uint64_t(std::max(steps, 1));
    const std::uint64_t read_before = proc_self("/proc/self/io", "rchar:");
    const double cpu_before = cpu_ms();
    for (int i = 0; i < steps; ++i) {
        for (int k = 0; k < logs; ++k) {
            std::ofstream out(log_path(home, tool, k), std::ios::binary | std::ios::app);
            out << session_lines(tool, step_bytes, line, start);
        }
        if (!mizzlet::ai_quota::build_quota_overview(home, since, now_ms())) return 1;
    }
    std::uint64_t log_bytes = 0;
    for (int k = 0; k < logs; ++k) log_bytes += fs::file_size(log_path(home, tool, k));
    std::printf("%llu %.1f %llu\n", static_cast<unsigned long long>(proc_self("/proc/self/io", "rchar:") - read_before),
                cpu_ms() - cpu_before, static_cast<unsigned long long>(log_bytes));
    return 0;
}

int once(const std::filesystem::path& home) {
    const std::uint64_t read_before = proc_self("/proc/self/io", "rchar:");
    const double cpu_before = cpu_ms();
    const std::uint64_t now = now_ms();
    if (!mizzlet::ai_quota::build_quota_overview(home, now - 3'600'000, now)) return 1;
    std::printf("%llu %.1f\n", static_cast<unsigned long long>(proc_self("/proc/self/io", "rchar:") - read_before),
                cpu_ms() - cpu_before);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if ((args.size() == 6 || args.size() == 7) && args[0] == "grow")
        return grow(args[1], args[2], std::stoull(args[3]), std::stoull(args[4]), std::stoi(args[5]),
                    args.size() == 7 ? std::max(std::stoi(args[6]), 1) : 1);
    if (args.size() == 2 && args[0] == "once") return once(args[1]);
    if (args.size() != 4 || args[0] != "time") {
        std::fprintf(
            stderr,
            "usage: quota_refresh_tool time HOME SINCE_MS WARM_RUNS | grow HOME TOOL START_MB END_MB STEPS [LOGS]"
            " | once HOME\n");
        return 2;
    }
    const std::filesystem::path home = args[1];
    const std::uint64_t since = std::stoull(args[2]);
    const int warm_runs = std::stoi(args[3]);

    auto start = std::chrono::steady_clock::now();
    auto cold = mizzlet::ai_quota::build_quota_overview(home, since, now_ms());
    const double cold_ms = ms_since(start);
    if (!cold) {
        std::fprintf(stderr, "quota_refresh_tool: %s\n", cold.error().c_str());
        return 1;
    }
    std::vector<double> warm;
    for (int i = 0; i < warm_runs; ++i) {
        start = std::chrono::steady_clock::now();
        auto again = mizzlet::ai_quota::build_quota_overview(home, since, now_ms());
        warm.push_back(ms_since(start));
        if (!again) return 1;
    }
    std::sort(warm.begin(), warm.end());
    std::printf("%.3f %.3f %zu\n", cold_ms, warm.empty() ? 0.0 : warm[warm.size() / 2], cold->items.size());
    return 0;
}

// The daily usage benchmark's helper, run by bench/daily_usage.sh:
//   daily_usage_tool generate HOME MEGABYTES DAY_START_MS [BIG_MEGABYTES]
//       writes Claude Code transcripts and Codex rollouts of one day below HOME, shaped like
//       the real ones (streamed chunks of a request, large tool results, reasoning blobs,
//       token-count events written again unchanged, forked sessions replaying their parent's,
//       among them a fork of a session last written two days before, an archived rollout and,
//       from 100 MB on, one rollout with more than 64 MiB of tool output after its first
//       request), about MEGABYTES in all, two thirds Claude Code; with BIG_MEGABYTES, also one
//       rollout that large of little but token events (a long session's);
//   daily_usage_tool time HOME SINCE_MS WARM_RUNS
//       one cold collect_daily_usage (a fresh process: nothing parsed yet), then WARM_RUNS
//       re-queries over the unchanged files; prints "cold_ms warm_median_ms total_tokens";
//   daily_usage_tool grow HOME SINCE_MS
//       one cold collect_daily_usage, then one more token event appended to the largest
//       rollout and the totals again; prints the process's peak memory (MB) after each, the
//       time each took and whether the second total grew by the event's tokens:
//       "first_mb grown_mb first_ms grown_ms exact";
//   daily_usage_tool follow HOME SINCE_MS WAIT_MS
//       the first reading of the largest rollout while an agent keeps writing it: a token event
//       appended every 10 ms, and the day's totals asked every 100 ms with WAIT_MS to wait, as
//       the usage widget, the quota view and account discovery ask, until an answer is whole;
//       prints the answers given, the most threads the process ran beside its own three, the
//       bytes the process read against the logs' final size, and whether the last answer, once
//       the writing stopped, equals a fresh reading: "answers threads read_mb logs_mb exact";
//   daily_usage_tool fork HOME EVENTS WAIT_MS
//       writes a Codex session of EVENTS token events last written two days before and a fork of
//       it made today (its copy of that history, then one request of 500 tokens of its own),
//       then asks for today's totals with WAIT_MS to wait until an answer is whole; prints
//       each answer's Codex figure, "+" after one marked as being read.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "ai_monitor/readers/codex_logs.hpp"
#include "ai_monitor/usage/daily_usage.hpp"
#include "support/process_figures.hpp"

namespace fs = std::filesystem;
using mizzlet::ai_monitor::collect_daily_usage;
using mizzlet::ai_monitor::UsageWindow;

namespace {

constexpr const char* kWords[] = {
    "the",    "function", "returns", "value",  "config", "build", "test",  "error",  "handler",
    "update", "file",     "path",    "module", "import", "const", "let",   "return", "async",
    "await",  "string",   "number",  "修复",   "测试",   "文件",  "请",    "检查",   "这个",
    "函数",   "render",   "state",   "props",  "cache",  "index", "query", "result",
};

class Writer {
public:
    explicit Writer(std::uint64_t seed) : rng_(seed) {}

    std::uint64_t pick(std::uint64_t lo, std::uint64_t hi) {
        return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng_);
    }

    // Words to about `bytes` bytes, with escaped line breaks now and then, safe inside a JSON string.
    std::string prose(std::size_t bytes) {
        std::string out;
        out.reserve(bytes + 16);
        while (out.size() < bytes) {
            out += kWords[pick(0, std::size(kWords) - 1)];
            out += pick(0, 12) == 0 ? "\\n" : " ";
        }
        return out;
    }
    std::string hex(std::size_t chars) {
        static constexpr char kHex[] = "0123456789abcdef";
        std::string out(chars, '0');
        for (auto& c : out) c = kHex[pick(0, 15)];
        return out;
    }
    std::string uuid() { return hex(8) + "-" + hex(4) + "-" + hex(4) + "-" + hex(4) + "-" + hex(12); }

private:
    std::mt19937_64 rng_;
};

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot write " + path.string());
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// One Claude Code session: prompts, requests streamed as several lines sharing their ids, and
// tool results.
std::string claude_session(Writer& w, std::uint64_t start_ms, std::size_t target_bytes) {
    const std::string session = w.uuid();
    std::string out, parent = "null";
    std::uint64_t t = start_ms;
    auto common_fields = [&](const std::string& uuid) {
        return fmt::format(
            R"("parentUuid":{},"isSidechain":false,"userType":"external","cwd":"/home/dev/project","sessionId":"{}","version":"1.0.98","gitBranch":"main","uuid":"{}","timestamp":"{}")",
            parent, session, uuid, iso(t));
    };
    while (out.size() < target_bytes) {
        std::string uuid = w.uuid();
        out += fmt::format(R"({{"type":"user",{},"message":{{"role":"user","content":"{}"}}}})", common_fields(uuid),
                           w.prose(w.pick(100, 900)));
        out += '\n';
        parent = '"' + uuid + '"';
        for (std::uint64_t step = 0, steps = w.pick(1, 6); step < steps; ++step) {
            t += w.pick(2'000, 40'000);
            const std::string request = "req_011C" + w.hex(20), message = "msg_01" + w.hex(22);
            const std::uint64_t input = w.pick(1, 20), created = w.pick(0, 4'000), read = w.pick(5'000, 90'000);
            const std::uint64_t chunks = w.pick(1, 3);
            for (std::uint64_t c = 0; c < chunks; ++c) {
                uuid = w.uuid();
                const std::uint64_t output = c + 1 == chunks ? w.pick(50, 2'000) : w.pick(1, 30);
                std::string block;
                if (c == 0 && chunks > 1)
                    block = fmt::format(R"({{"type":"thinking","thinking":"{}","signature":"{}"}})",
                                        w.prose(w.pick(200, 1'500)), w.hex(600));
                else if (c + 1 == chunks && step + 1 < steps)
                    block = fmt::format(
                        R"({{"type":"tool_use","id":"toolu_01{}","name":"Edit","input":{{"file_path":"/home/dev/project/src/app.ts","old_string":"{}","new_string":"{}"}}}})",
                        w.hex(22), w.prose(w.pick(50, 1'500)), w.prose(w.pick(50, 3'000)));
                else block = fmt::format(R"({{"type":"text","text":"{}"}})", w.prose(w.pick(80, 1'200)));
                out += fmt::format(
                    R"({{{},"message":{{"id":"{}","type":"message","role":"assistant","model":"claude-sonnet-4-20250514","content":[{}],"stop_reason":null,"stop_sequence":null,"usage":{{"input_tokens":{},"cache_creation_input_tokens":{},"cache_read_input_tokens":{},"cache_creation":{{"ephemeral_5m_input_tokens":{},"ephemeral_1h_input_tokens":0}},"output_tokens":{},"service_tier":"standard"}}}},"requestId":"{}","type":"assistant"}})",
                    common_fields(uuid), message, block, input, created, read, created, output, request);
                out += '\n';
                parent = '"' + uuid + '"';
            }
            if (step + 1 < steps) {
                uuid = w.uuid();
                out += fmt::format(
                    R"({{"type":"user",{},"message":{{"role":"user","content":[{{"tool_use_id":"toolu_01{}","type":"tool_result","content":"{}"}}]}},"toolUseResult":{{"stdout":"{}","stderr":"","interrupted":false}}}})",
                    common_fields(uuid), w.hex(22), w.prose(w.pick(300, 9'000)), w.prose(w.pick(100, 3'000)));
                out += '\n';
                parent = '"' + uuid + '"';
            }
        }
        t += w.pick(10'000, 120'000);
    }
    return out;
}

// A token-count event: the running totals and this response's usage.
struct CodexCount {
    std::uint64_t in_total, cached_total, out_total, input, cached, output, reasoning;
};

std::string token_count(std::uint64_t t, const CodexCount& c) {
    return fmt::format(
               R"({{"timestamp":"{}","type":"event_msg","payload":{{"type":"token_count","info":{{"total_token_usage":{{"input_tokens":{},"cached_input_tokens":{},"output_tokens":{},"reasoning_output_tokens":0,"total_tokens":{}}},"last_token_usage":{{"input_tokens":{},"cached_input_tokens":{},"output_tokens":{},"reasoning_output_tokens":{},"total_tokens":{}}},"model_context_window":272000}},"rate_limits":{{"primary":{{"used_percent":12.0,"window_minutes":299,"resets_in_seconds":9000}},"secondary":{{"used_percent":3.0,"window_minutes":10079,"resets_in_seconds":500000}}}}}}}})",
               iso(t), c.in_total, c.cached_total, c.out_total, c.in_total + c.out_total, c.input, c.cached, c.output,
               c.reasoning, c.input + c.output) +
           "\n";
}

// One Codex rollout: the session header with its instructions, then turns of reasoning, tool
// calls and their output, each model response followed by a token-count event (and its
// repeats). A forked session (`parent_id` set) first replays its parent's events at its start,
// then goes on from the parent's totals. `history` holds the parent's events on entry, the
// session's on return, and `end_ms` its last line's time. `bulk_bytes` of tool output follow
// the first turn.
std::string codex_session(Writer& w, std::uint64_t start_ms, std::size_t target_bytes, std::vector<CodexCount>& history,
                          std::uint64_t& end_ms, const std::string& id, const std::string& parent_id = {},
                          std::size_t bulk_bytes = 0) {
    std::uint64_t t = start_ms;
    const std::string forked_from = parent_id.empty() ? "" : fmt::format(R"("forked_from_id":"{}",)", parent_id);
    std::string out = fmt::format(
        R"({{"timestamp":"{}","type":"session_meta","payload":{{"id":"{}",{}"timestamp":"{}","cwd":"/home/dev/project","originator":"codex_cli_rs","cli_version":"0.46.0","instructions":"{}","git":{{"commit_hash":"{}","branch":"main"}}}}}})",
        iso(t), id, forked_from, iso(t), w.prose(8'000), w.hex(40));
    out += '\n';
    std::uint64_t in_total = 0, cached_total = 0, out_total = 0;
    for (const auto& parent : history) {
        out += token_count(t, parent);
        in_total = parent.in_total, cached_total = parent.cached_total, out_total = parent.out_total;
    }
    while (out.size() < target_bytes) {
        t += w.pick(5'000, 60'000);
        out += fmt::format(
            R"({{"timestamp":"{}","type":"turn_context","payload":{{"cwd":"/home/dev/project","approval_policy":"on-request","sandbox_policy":{{"mode":"workspace-write"}},"model":"gpt-5-codex","effort":"medium","summary":"auto"}}}})",
            iso(t));
        out += '\n';
        const std::string prompt = w.prose(w.pick(80, 800));
        out += fmt::format(
            R"({{"timestamp":"{}","type":"response_item","payload":{{"type":"message","role":"user","content":[{{"type":"input_text","text":"{}"}}]}}}})",
            iso(t), prompt);
        out += '\n';
        out += fmt::format(
            R"({{"timestamp":"{}","type":"event_msg","payload":{{"type":"user_message","message":"{}","kind":"plain"}}}})",
            iso(t), prompt);
        out += '\n';
        for (std::uint64_t step = 0, steps = w.pick(1, 8); step < steps; ++step) {
            t += w.pick(1'000, 20'000);
            out += fmt::format(
                R"({{"timestamp":"{}","type":"response_item","payload":{{"type":"reasoning","summary":[{{"type":"summary_text","text":"{}"}}],"content":null,"encrypted_content":"gAAAAAB{}"}}}})",
                iso(t), w.prose(w.pick(50, 400)), w.hex(w.pick(1'000, 4'000)));
            out += '\n';
            const bool last = step + 1 == steps;
            if (!last) {
                out += fmt::format(
                    R"({{"timestamp":"{}","type":"response_item","payload":{{"type":"function_call","name":"shell","arguments":"{{\"command\":[\"bash\",\"-lc\",\"rg {}\"]}}","call_id":"call_{}"}}}})",
                    iso(t), w.prose(30), w.hex(24));
                out += '\n';
                out += fmt::format(
                    R"({{"timestamp":"{}","type":"response_item","payload":{{"type":"function_call_output","call_id":"call_{}","output":"{}"}}}})",
                    iso(t), w.hex(24), w.prose(w.pick(200, 12'000)));
                out += '\n';
            } else {
                out += fmt::format(
                    R"({{"timestamp":"{}","type":"response_item","payload":{{"type":"message","role":"assistant","content":[{{"type":"output_text","text":"{}"}}]}}}})",
                    iso(t), w.prose(w.pick(100, 1'500)));
                out += '\n';
            }
            const std::uint64_t input = w.pick(8'000, 60'000), cached = input - w.pick(500, 8'000),
                                output = w.pick(30, 1'500), reasoning = w.pick(0, output);
            in_total += input, cached_total += cached, out_total += output;
            history.push_back({in_total, cached_total, out_total, input, cached, output, reasoning});
            out += token_count(t, history.back());
            // Codex writes the event again as its rate limits refresh, with the total unchanged:
            // about two of every three events in real rollouts.
            for (std::uint64_t again = w.pick(0, 4); again > 0; --again)
                out += token_count(t += w.pick(1, 3'000), history.back());
        }
        out += fmt::format(
            R"({{"timestamp":"{}","type":"event_msg","payload":{{"type":"task_complete","last_agent_message":"{}"}}}})",
            iso(t), w.prose(200));
        out += '\n';
        // A command that printed a great deal, in lines of 1 MB.
        for (const std::string chunk = bulk_bytes > 0 ? w.prose(1'000'000) : ""; bulk_bytes > 0;
             bulk_bytes -= std::min(bulk_bytes, chunk.size())) {
            out += fmt::format(
                R"({{"timestamp":"{}","type":"response_item","payload":{{"type":"function_call_output","call_id":"call_{}","output":"{}"}}}})",
                iso(t += 100), w.hex(24), chunk);
            out += '\n';
        }
    }
    end_ms = t;
    return out;
}

// A rollout's first line without the instructions: the session's id and, for a fork, its parent's.
std::string session_meta(std::uint64_t t, const std::string& id, const std::string& forked_from = {}) {
    const std::string from = forked_from.empty() ? "" : fmt::format(R"("forked_from_id":"{}",)", forked_from);
    return fmt::format(
               R"({{"timestamp":"{}","type":"session_meta","payload":{{"id":"{}",{}"timestamp":"{}","cwd":"/home/dev/project","originator":"codex_cli_rs","cli_version":"0.46.0"}}}})",
               iso(t), id, from, iso(t)) +
           "\n";
}

// A file written by the bench; closed when it goes.
using Output = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
Output open_output(const fs::path& path) {
    fs::create_directories(path.parent_path());
    Output f(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!f) throw std::runtime_error("cannot write " + path.string());
    return f;
}

// A long session's rollout: turn after turn of a short prompt, a reasoning summary and a few
// requests, each with its token-count event and that event written again; `bytes` in all,
// written as it goes.
void write_big_rollout(const fs::path& path, std::uint64_t start_ms, std::uint64_t bytes, const std::string& id) {
    const Output f = open_output(path);
    std::string out = session_meta(start_ms, id);
    std::uint64_t t = start_ms, written = 0, n = 0;
    std::uint64_t in_total = 0, cached_total = 0, out_total = 0;
    while (written + out.size() < bytes) {
        if (n % 4 == 0) {
            out += fmt::format(
                R"({{"timestamp":"{}","type":"event_msg","payload":{{"type":"user_message","message":"step {} of the plan","kind":"plain"}}}})",
                iso(t), n);
            out += '\n';
        }
        t += 1 + n % 7;
        const std::uint64_t input = 8'000 + n % 5'000, cached = input - 500 - n % 400, output = 30 + n % 900;
        in_total += input, cached_total += cached, out_total += output;
        const CodexCount count{in_total, cached_total, out_total, input, cached, output, output / 3};
        out += token_count(t, count);
        out += token_count(t + 1, count);
        ++n;
        if (out.size() > (std::size_t(16) << 20)) {
            std::fwrite(out.data(), 1, out.size(), f.get());
            written += out.size();
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), f.get());
}

void set_mtime(const fs::path& path, std::uint64_t ms) {
    const timespec at{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
    const timespec times[2] = {at, at};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("cannot date " + path.string());
}

// Where Codex keeps a session's rollout: by the day it began, named by its time and id.
fs::path rollout_path(const fs::path& home, std::uint64_t start_ms, const std::string& id, bool archived = false) {
    const std::string day = iso(start_ms).substr(0, 10),
                      name = fmt::format("rollout-{}-{}.jsonl", iso(start_ms).substr(0, 19), id);
    if (archived) return home / ".codex" / "archived_sessions" / name;
    return home / ".codex" / "sessions" / day.substr(0, 4) / day.substr(5, 2) / day.substr(8, 2) / name;
}

int generate(const fs::path& home, std::uint64_t megabytes, std::uint64_t day_start_ms, std::uint64_t big_megabytes) {
    Writer w(20250610);
    const std::uint64_t claude_bytes = megabytes * 2 / 3 << 20, codex_bytes = (megabytes << 20) - claude_bytes;
    std::uint64_t written = 0, files = 0;
    // Sessions of 100 KB to 2 MB, started through the day, in 24 projects.
    for (std::uint64_t n = 0; written < claude_bytes; ++n) {
        const std::uint64_t start = day_start_ms + w.pick(0, 20 * 3'600'000);
        std::string text = claude_session(w, start, w.pick(100'000, 2'000'000));
        write_text(home / ".claude" / "projects" / fmt::format("-home-dev-project{}", n % 24) / (w.uuid() + ".jsonl"),
                   text);
        written += text.size(), ++files;
    }
    const std::uint64_t claude_written = written;
    std::vector<CodexCount> history;
    std::uint64_t end = 0;
    auto write_rollout = [&](const fs::path& path, const std::string& text) {
        write_text(path, text);
        written += text.size(), ++files;
    };
    // A session last written two days before the day, and a fork of it made on the day: the
    // older one's tokens are not the day's, nor is the fork's replay of them.
    {
        const std::uint64_t older_start = day_start_ms - 2 * 86'400'000 + 3'600'000;
        const std::string parent = w.uuid(), fork = w.uuid();
        const fs::path older = rollout_path(home, older_start, parent);
        write_text(older, codex_session(w, older_start, 300'000, history, end, parent));
        set_mtime(older, older_start + 12 * 3'600'000);
        ++files;
        const std::uint64_t start = day_start_ms + w.pick(0, 20 * 3'600'000);
        write_rollout(rollout_path(home, start, fork), codex_session(w, start, 300'000, history, end, fork, parent));
    }
    // A session of the day since archived.
    {
        history.clear();
        const std::uint64_t start = day_start_ms + w.pick(0, 20 * 3'600'000);
        const std::string id = w.uuid();
        write_rollout(rollout_path(home, start, id, true), codex_session(w, start, 300'000, history, end, id));
    }
    // A rollout with more tool output after its first request than a log's last 64 MiB hold.
    if (codex_bytes >= std::uint64_t(100) << 20) {
        history.clear();
        const std::uint64_t start = day_start_ms + w.pick(0, 3'600'000);
        const std::string id = w.uuid();
        write_rollout(rollout_path(home, start, id),
                      codex_session(w, start, (72u << 20) + 500'000, history, end, id, {}, 72u << 20));
    }
    // One session in six is a fork of the one before, made after it, the same day.
    std::string previous;
    for (std::uint64_t n = 0; written - claude_written < codex_bytes; ++n) {
        std::string parent;
        std::uint64_t start = end + w.pick(60'000, 3'600'000);
        if (n == 0 || w.pick(0, 5) != 0 || start > day_start_ms + 20 * 3'600'000) {
            history.clear();
            start = day_start_ms + w.pick(0, 20 * 3'600'000);
        } else {
            parent = previous;
        }
        previous = w.uuid();
        write_rollout(rollout_path(home, start, previous),
                      codex_session(w, start, w.pick(100'000, 2'000'000), history, end, previous, parent));
    }
    if (big_megabytes > 0) {
        const std::uint64_t start = day_start_ms + 60'000;
        const std::string id = w.uuid();
        const fs::path path = rollout_path(home, start, id);
        write_big_rollout(path, start, big_megabytes << 20, id);
        written += fs::file_size(path), ++files;
    }
    std::printf("%llu %llu\n", static_cast<unsigned long long>(files), static_cast<unsigned long long>(written));
    return 0;
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int time_queries(const fs::path& home, std::uint64_t since_ms, int warm_runs) {
    auto start = std::chrono::steady_clock::now();
    const auto cold = collect_daily_usage(home, since_ms);
    const double cold_ms = ms_since(start);
    std::vector<double> warm;
    for (int i = 0; i < warm_runs; ++i) {
        start = std::chrono::steady_clock::now();
        const auto again = collect_daily_usage(home, since_ms);
        warm.push_back(ms_since(start));
        if (again.total_tokens != cold.total_tokens) {
            std::fprintf(stderr, "warm total %llu differs from cold %llu\n",
                         static_cast<unsigned long long>(again.total_tokens),
                         static_cast<unsigned long long>(cold.total_tokens));
            return 1;
        }
    }
    std::sort(warm.begin(), warm.end());
    std::printf("%.3f %.3f %llu\n", cold_ms, warm.empty() ? 0.0 : warm[warm.size() / 2],
                static_cast<unsigned long long>(cold.total_tokens));
    return 0;
}

double peak_mb() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

fs::path largest_rollout(const fs::path& home) {
    fs::path largest;
    std::uintmax_t largest_size = 0;
    for (const auto& entry : fs::recursive_directory_iterator(home / ".codex")) {
        if (entry.is_regular_file() && entry.path().extension() == ".jsonl" && entry.file_size() > largest_size) {
            largest = entry.path();
            largest_size = entry.file_size();
        }
    }
    if (largest.empty()) throw std::runtime_error("no rollout to grow");
    return largest;
}

std::uint64_t logs_bytes(const fs::path& home) {
    std::uint64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(home))
        if (entry.is_regular_file() && entry.path().extension() == ".jsonl") bytes += entry.file_size();
    return bytes;
}

int grow(const fs::path& home, std::uint64_t since_ms) {
    auto start = std::chrono::steady_clock::now();
    const auto first = collect_daily_usage(home, since_ms);
    const double first_ms = ms_since(start), first_mb = peak_mb();
    const fs::path largest = largest_rollout(home);
    // An event without a running total: its own tokens, whatever the rollout held before.
    constexpr std::uint64_t kAdded = 777;
    const std::string line = fmt::format(
        R"({{"timestamp":"{}","type":"event_msg","payload":{{"type":"token_count","info":{{"last_token_usage":{{"input_tokens":{},"cached_input_tokens":0,"output_tokens":0,"total_tokens":{}}}}}}}}})",
        iso(since_ms + 23 * 3'600'000), kAdded, kAdded);
    std::FILE* f = std::fopen(largest.c_str(), "ab");
    if (f == nullptr) throw std::runtime_error("cannot append to " + largest.string());
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
    start = std::chrono::steady_clock::now();
    const auto grown = collect_daily_usage(home, since_ms);
    const double grown_ms = ms_since(start);
    std::printf("%.1f %.1f %.3f %.3f %s\n", first_mb, peak_mb(), first_ms, grown_ms,
                grown.total_tokens == first.total_tokens + kAdded ? "exact" : "inexact");
    return 0;
}


std::uint64_t codex_tokens(const mizzlet::ai_monitor::DailyAiUsage& usage) {
    for (const auto& tool : usage.tools)
        if (tool.id == "codex") return tool.total_tokens;
    return 0;
}

UsageWindow waiting(std::uint64_t since_ms, std::uint64_t wait_ms) {
    UsageWindow window(since_ms);
    window.wait_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    return window;
}

int follow(const fs::path& home, std::uint64_t since_ms, std::uint64_t wait_ms) {
    const fs::path rollout = largest_rollout(home);
    // The bench's own: this one, the writer and the watcher.
    const std::uint64_t own_threads = proc_self("/proc/self/status", "Threads:") + 2;
    const std::uint64_t read_before = proc_self("/proc/self/io", "rchar:");
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> most_threads{0};
    std::thread watcher([&] {
        while (!stop) {
            const std::uint64_t now = proc_self("/proc/self/status", "Threads:");
            if (now > most_threads) most_threads = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::thread writer([&] {
        std::FILE* f = std::fopen(rollout.c_str(), "ab");
        if (f == nullptr) return;
        std::uint64_t n = 0;
        while (!stop) {
            const CodexCount count{1'000'000'000 + n * 10, 0, n * 2, 10, 0, 2, 0};
            const std::string line = token_count(since_ms + 22 * 3'600'000 + n, count);
            std::fwrite(line.data(), 1, line.size(), f);
            std::fflush(f);
            ++n;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::fclose(f);
    });
    int answers = 0;
    for (bool reading = true; reading; ++answers) {
        const auto started = std::chrono::steady_clock::now();
        reading = collect_daily_usage(home, waiting(since_ms, wait_ms)).reading;
        std::this_thread::sleep_until(started + std::chrono::milliseconds(100));
    }
    stop = true;
    writer.join();
    watcher.join();
    const auto last = collect_daily_usage(home, since_ms);
    const std::uint64_t read = proc_self("/proc/self/io", "rchar:") - read_before;
    const std::uint64_t logs = logs_bytes(home);
    mizzlet::ai_monitor::CodexLogCache fresh(&mizzlet::ai_monitor::parse_codex_usage_file, std::size_t(1) << 30);
    const bool exact =
        mizzlet::ai_monitor::read_codex_usage(home, since_ms, fresh).usage.total_tokens == codex_tokens(last);
    std::printf("%d %llu %.1f %.1f %s\n", answers,
                static_cast<unsigned long long>(most_threads > own_threads ? most_threads - own_threads : 0),
                static_cast<double>(read) / 1048576.0, static_cast<double>(logs) / 1048576.0,
                exact ? "exact" : "inexact");
    return 0;
}

int fork_readings(const fs::path& home, std::uint64_t events, std::uint64_t wait_ms) {
    Writer w(20250611);
    const std::uint64_t day = static_cast<std::uint64_t>(std::time(nullptr)) / 86'400 * 86'400'000;
    const std::uint64_t older = day - 2 * 86'400'000 + 3'600'000, forked = day + 60'000;
    const std::string parent_id = w.uuid(), fork_id = w.uuid();
    const fs::path parent = rollout_path(home, older, parent_id), fork = rollout_path(home, forked, fork_id);
    {
        const Output p = open_output(parent), f = open_output(fork);
        std::string theirs = session_meta(older, parent_id),
                    ours = session_meta(forked, fork_id, parent_id) + session_meta(forked, parent_id);
        CodexCount count{0, 0, 0, 0, 0, 0, 0};
        for (std::uint64_t n = 0; n < events; ++n) {
            const std::uint64_t input = 8'000 + n % 5'000, cached = input - 500 - n % 400, output = 30 + n % 900;
            count.in_total += input, count.cached_total += cached, count.out_total += output;
            count.input = input, count.cached = cached, count.output = output;
            theirs += token_count(older + n, count);
            ours += token_count(forked, count);
            if (theirs.size() > (std::size_t(16) << 20) || n + 1 == events) {
                std::fwrite(theirs.data(), 1, theirs.size(), p.get());
                std::fwrite(ours.data(), 1, ours.size(), f.get());
                theirs.clear();
                ours.clear();
            }
        }
        // The fork's own request: 500 tokens.
        ours = token_count(forked + 60'000,
                           {count.in_total + 400, count.cached_total, count.out_total + 100, 400, 0, 100, 0});
        std::fwrite(ours.data(), 1, ours.size(), f.get());
    }
    set_mtime(parent, older + events);
    for (bool reading = true; reading;) {
        const auto started = std::chrono::steady_clock::now();
        const auto answer = collect_daily_usage(home, waiting(day, wait_ms));
        reading = answer.reading;
        std::printf("%llu%s ", static_cast<unsigned long long>(codex_tokens(answer)), reading ? "+" : "");
        std::fflush(stdout);
        std::this_thread::sleep_until(started + std::chrono::milliseconds(wait_ms));
    }
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if ((args.size() == 4 || args.size() == 5) && args[0] == "generate")
            return generate(args[1], std::stoull(args[2]), std::stoull(args[3]),
                            args.size() == 5 ? std::stoull(args[4]) : 0);
        if (args.size() == 4 && args[0] == "time")
            return time_queries(args[1], std::stoull(args[2]), std::stoi(args[3]));
        if (args.size() == 3 && args[0] == "grow") return grow(args[1], std::stoull(args[2]));
        if (args.size() == 4 && args[0] == "follow") return follow(args[1], std::stoull(args[2]), std::stoull(args[3]));
        if (args.size() == 4 && args[0] == "fork")
            return fork_readings(args[1], std::stoull(args[2]), std::stoull(args[3]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "daily_usage_tool: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: daily_usage_tool generate HOME MEGABYTES DAY_START_MS [BIG_MEGABYTES] | time HOME SINCE_MS "
                 "WARM_RUNS | grow HOME SINCE_MS | follow HOME SINCE_MS WAIT_MS | fork HOME EVENTS WAIT_MS\n");
    return 2;
}

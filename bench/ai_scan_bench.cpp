// One monitor scan over a home where all ten watched tools keep their files: the first scan,
// which reads what it needs, beside reading every file of that home once; and the scans that
// follow while nothing changes, which the readers' caches should keep to a walk of stamps.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ai_monitor/scan.hpp"
#include "common/time.hpp"
#include "support/comparing_reporter.hpp"

namespace fs = std::filesystem;
using namespace mizzlet;

namespace {

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void sql(const fs::path& path, const std::string& script) {
    fs::create_directories(path.parent_path());
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

std::string repeat_lines(int count, const auto& line) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string(line(i)) + "\n";
    return text;
}

// A home as a busy user's looks: long logs, many sessions, every tool installed. The known
// folders point into it and no command-line tool can be found, so only files are read.
class ToolHome {
public:
    ToolHome() {
        std::string pattern = (fs::temp_directory_path() / "mizzlet-scan-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root_ = pattern;
        ::setenv("HOME", (root_ / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "xdg-config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / "xdg-data").c_str(), 1);
        ::setenv("PATH", (root_ / "bin").c_str(), 1);
        ::unsetenv("ORCA_CLI_COMMAND");
        ::unsetenv("DSH_HOME");
        build();
    }
    ~ToolHome() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path& root() const { return root_; }

private:
    void build() {
        const fs::path home = root_ / "home", config = root_ / "xdg-config", data_home = root_ / "xdg-data";
        for (int s = 0; s < 5; ++s)
            write(
                home / ".claude/projects/-work-app" / ("session-" + std::to_string(s) + ".jsonl"),
                repeat_lines(400, [](int i) {
                    return R"({"type":"assistant","timestamp":"2024-05-01T10:00:00.000Z","requestId":"req_)" +
                           std::to_string(i) +
                           R"(","message":{"usage":{"input_tokens":120,"output_tokens":300,"cache_read_input_tokens":4000}}})";
                }));
        for (int s = 0; s < 5; ++s)
            write(
                home / ".codex/sessions/2024/05/01" / ("rollout-" + std::to_string(s) + ".jsonl"),
                repeat_lines(400, [](int) {
                    return R"({"timestamp":"2024-05-01T10:00:00.000Z","type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":900,"cached_input_tokens":500,"output_tokens":200}}}})";
                }));
        write(home / ".gemini/antigravity/brain/c1/task.md", "# Task\n");
        fs::create_directories(home / ".workbuddy");
        fs::create_directories(config / "Trae/ModularData/ai-agent");
        fs::create_directories(config / "orca");

        for (int s = 0; s < 40; ++s) {
            std::string script =
                "CREATE TABLE meta(key TEXT, value TEXT); CREATE TABLE messages(position INTEGER, kind TEXT, payload "
                "TEXT);"
                "INSERT INTO meta VALUES ('info', '{\"title\":\"Session\"}');";
            for (int m = 0; m < 30; ++m)
                script += "INSERT INTO messages VALUES (" + std::to_string(m) +
                          ", 'agent_message', '{\"content\":[{\"text\":\"" + std::string(400, 'a') + "\"}]}');";
            sql(config / "Devin/User/acp-messages" / ("s" + std::to_string(s) + ".db"), script);
        }
        std::string cli =
            "CREATE TABLE sessions(id TEXT, title TEXT, main_chain_id INTEGER, hidden INTEGER,"
            " last_activity_at INTEGER); CREATE TABLE message_nodes(session_id TEXT, node_id INTEGER,"
            " chat_message TEXT); CREATE TABLE tool_call_state(session_id TEXT, tool_call_update_json TEXT);";
        for (int s = 0; s < 200; ++s)
            cli += "INSERT INTO sessions VALUES ('c" + std::to_string(s) + "', 'Deploy', 1, 0, " + std::to_string(s) +
                   "); INSERT INTO message_nodes VALUES ('c" + std::to_string(s) +
                   "', 1, '{\"role\":\"assistant\",\"content\":\"Done\"}');";
        sql(data_home / "devin/cli/sessions.db", cli);

        const std::string state =
            R"({"record":{"rows":{"title":{"val":"Chat"},"turnOutline":{"val":{"turns":[)" +
            repeat_lines(40, [](int) { return R"({"prompt":"Build","response":"Done"},)"; }) +
            R"({"prompt":"Build","response":"Done"}]}},"turnBoundary":{"seq":4,"val":{"lastTurn":41,"lastStepBoundary":{"kind":"end"}}}}}})";
        for (int s = 0; s < 100; ++s) {
            write(home / ".dsh/storages/session_projcache/sessions" / ("d" + std::to_string(s) + ".json"), state);
            write(home / ".dsh/sessions" / ("d" + std::to_string(s)) / "session.jsonl", repeat_lines(100, [](int) {
                      return std::string(R"({"event":"step","text":")") + std::string(150, 'x') + "\"}";
                  }));
        }

        for (const char* app : {"Doubao", "DoubaoWork"}) {
            const fs::path data = data_home / app;
            write(data / "sdk_storage/u1/im.db", std::string(64 << 10, '\0'));
            write(data / "sdk_storage/u1/im.db-wal", std::string(16 << 10, '\0'));
            write(data / "Default/IndexedDB/https_chat_0.indexeddb.leveldb/000003.log", std::string(32 << 10, 'c'));
            write(
                data / "sdk_storage/log/saman_frontend_20240501.log", repeat_lines(3000, [](int i) {
                    return i % 50
                               ? std::string(R"([info] view {"event":"page_view","page":"chat"})")
                               : R"([info] {\"event\":\"app_icon_badge_total_changed\",\"total\":3,\"interaction_count\":0})";
                }));
            write(data / "sdk_storage/log/agent_infra/agent_infra_1.log", repeat_lines(800, [](int) {
                      return std::string("agent_infra invoke, method=local_runtime:is_supported, id=7");
                  }));
        }
    }

    fs::path root_;
};

ToolHome& tool_home() {
    static ToolHome home;
    return home;
}

std::uint64_t now_ms() { return static_cast<std::uint64_t>(common::unix_now_ms()); }

void BM_FirstScan(benchmark::State& state) {
    tool_home();
    for (auto _ : state) {
        state.PauseTiming();
        auto monitor = ai_monitor::make_ai_monitor_state();
        state.ResumeTiming();
        auto list = ai_monitor::scan_agents(*monitor, now_ms());
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_FirstScan)->Unit(benchmark::kMillisecond);

void BM_UnchangedScan(benchmark::State& state) {
    tool_home();
    auto monitor = ai_monitor::make_ai_monitor_state();
    std::uint64_t now = now_ms();
    ai_monitor::scan_agents(*monitor, now);
    ai_monitor::scan_agents(*monitor, now += 2'500);
    for (auto _ : state) {
        auto list = ai_monitor::scan_agents(*monitor, now += 2'500);
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_UnchangedScan)->Unit(benchmark::kMillisecond);

// The anchor: every byte of the home read once, as a scan that kept nothing and took no
// shortcut would at the least.
void BM_ReadEveryFile(benchmark::State& state) {
    const fs::path root = tool_home().root();
    std::string buffer;
    for (auto _ : state) {
        std::size_t total = 0;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            buffer.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            total += buffer.size();
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ReadEveryFile)->Unit(benchmark::kMillisecond);

constexpr bench_support::Comparison kComparisons[] = {
    {"first scan of ten tools (vs reading every file of the home once)", "BM_FirstScan", "BM_ReadEveryFile"},
    {"scan while nothing changed (vs the first scan)", "BM_UnchangedScan", "BM_FirstScan"},
};

}  // namespace

int main(int argc, char** argv) { return bench_support::run_with_comparisons(argc, argv, kComparisons); }

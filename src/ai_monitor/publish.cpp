#include "ai_monitor/publish.hpp"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "ai_monitor/tool_text.hpp"
#include "common/json.hpp"

namespace mizzlet::ai_monitor {

namespace {

constexpr std::size_t kDetailShownWhole = 18;

std::string detail_text(const AiToolStatus& status) {
    if (status.detail.empty()) return status.installed ? "空闲" : "未检测到";
    std::u32string detail = decode_utf8_lossy(status.detail);
    if (detail.size() > kDetailShownWhole) {
        detail.resize(kDetailShownWhole - 1);
        detail += U'…';
    }
    return encode_utf8(detail);
}

}  // namespace

TrayTexts compute_tray_texts(std::span<const AiToolStatus> list) {
    TrayTexts texts;
    std::size_t attention = 0, working = 0;
    for (const auto& tool : ai_tool_table()) {
        auto it = std::find_if(list.begin(), list.end(), [&](const AiToolStatus& s) { return s.id == tool.id; });
        if (it == list.end()) continue;
        const char* mark = "○ ";
        if (it->state == "attention") {
            mark = "● ";
            ++attention;
        } else if (it->state == "working") {
            mark = "◐ ";
            ++working;
        }
        texts.lines.push_back({std::string(tool.id), fmt::format("{}{} · {}", mark, it->name, detail_text(*it))});
    }
    if (attention > 0) {
        texts.heading = fmt::format("AI 对话进度 · {} 待处理", attention);
        texts.tooltip = fmt::format("Mizzlet · {} 个 AI 对话待处理", attention);
    } else if (working > 0) {
        texts.heading = fmt::format("AI 对话进度 · {} 运行中", working);
        texts.tooltip = fmt::format("Mizzlet · {} 个 AI 运行中", working);
    } else {
        texts.heading = "AI 对话进度";
        texts.tooltip = "Mizzlet";
    }
    return texts;
}

void publish_agent_statuses(shell::App& app, AiMonitorState& state, std::span<const AiToolStatus> list) {
    MonitorSinks sinks = monitor_sinks(state);
    if (sinks.bridge) {
        auto values = nlohmann::json::array();
        for (const auto& status : list)
            if (auto value = status_to_json_value(status)) values.push_back(std::move(*value));
        try {
            sinks.bridge(std::move(values));
        } catch (const std::exception&) {
            // The bridge's failure must not keep the tray from its update.
        }
    }
    if (sinks.tray) {
        TrayTexts texts = compute_tray_texts(list);
        try {
            app.run_main([&] { sinks.tray(texts); });
        } catch (const std::exception&) {
            // The next publication rewrites the texts.
        }
    }
}

nlohmann::ordered_json ai_status_payload(std::span<const AiToolStatus> list) {
    // Through the text form, so texts that are not UTF-8 are repaired exactly as there.
    auto parsed = common::parse_json_strict_ordered(statuses_to_json(list));
    return parsed ? std::move(*parsed) : nlohmann::ordered_json::array();
}

shell::Result<void> emit_ai_status(shell::App& app, std::span<const AiToolStatus> list) {
    return app.emit("ai-status", ai_status_payload(list));
}

}  // namespace mizzlet::ai_monitor

#include "bridge/tools.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "bridge/events.hpp"
#include "bridge/input_relay.hpp"
#include "bridge/pet_commands.hpp"
#include "common/text.hpp"

namespace mizzlet::bridge {

using nlohmann::json;

namespace {

using ToolResult = std::expected<json, std::string>;

constexpr std::array<std::string_view, 7> kSkins = {"didi",       "cat",       "doll",    "usagi",
                                                    "hellokitty", "rilakkuma", "capybara"};
constexpr std::array<std::string_view, 9> kReactions = {"celebrate", "wave", "happy",      "grumpy",    "pet",
                                                        "jump",      "spin", "ear_twitch", "tail_flick"};

// The first `n` Unicode scalar values of valid UTF-8 text.
std::string cut_chars(std::string_view text, std::size_t n) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
        if (count++ == n) return std::string(text.substr(0, i));
    }
    return std::string(text);
}

// A member of the stated type, or nothing: another type counts as absent.
const std::string* text_member(const json& args, const char* key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// Trimmed and cut; nothing when absent or blank.
std::optional<std::string> trimmed_member(const json& args, const char* key, std::size_t max_chars) {
    const std::string* value = text_member(args, key);
    if (value == nullptr) return std::nullopt;
    std::string_view trimmed = common::trim_unicode(*value);
    if (trimmed.empty()) return std::nullopt;
    return cut_chars(trimmed, max_chars);
}

json or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// An agent's request to the pet: to the pages and, as an "mcp" message, to the streams.
void send_mcp(shell::App& app, Outbox& out, const json& payload) {
    emit_pet_mcp(app, payload);
    out.push_back(json{{"payload", payload}, {"type", "mcp"}});
}

std::int64_t say_duration(const json& args) {
    constexpr std::int64_t kDefault = 5200, kMin = 1500, kMax = 15000;
    if (!args.is_object()) return kDefault;
    auto it = args.find("duration_ms");
    if (it == args.end()) return kDefault;
    if (it->is_number_unsigned())
        return static_cast<std::int64_t>(std::clamp<std::uint64_t>(it->get<std::uint64_t>(), kMin, kMax));
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
        return std::clamp<std::int64_t>(it->get<std::int64_t>(), kMin, kMax);
    return kDefault;
}

ToolResult pet_say(BridgeState& state, shell::App& app, const json& args) {
    auto text = trimmed_member(args, "text", 160);
    if (!text) return std::unexpected("text must be a non-empty string");
    std::string tone = "info";
    if (const std::string* given = text_member(args, "tone");
        given && (*given == "warn" || *given == "success" || *given == "cheer"))
        tone = *given;
    json payload{{"action", "say"},
                 {"durationMs", say_duration(args)},
                 {"sender", or_null(trimmed_member(args, "sender", 32))},
                 {"text", *text},
                 {"tone", tone}};
    state.update([&](BridgeMirror& m, Outbox& out) {
        m.last_bubble = payload;
        send_mcp(app, out, payload);
    });
    return json{{"ok", true}, {"shown", payload}};
}

ToolResult pet_react(BridgeState& state, shell::App& app, const json& args) {
    const std::string* action = text_member(args, "action");
    if (action == nullptr) return std::unexpected("action is required");
    if (std::find(kReactions.begin(), kReactions.end(), *action) == kReactions.end())
        return std::unexpected("unsupported reaction action: " + *action);
    json payload{{"action", "react"},
                 {"message", or_null(trimmed_member(args, "message", 160))},
                 {"reaction", *action},
                 {"sender", or_null(trimmed_member(args, "sender", 32))}};
    state.update([&](BridgeMirror&, Outbox& out) { send_mcp(app, out, payload); });
    return json{{"ok", true}, {"reaction", *action}};
}

ToolResult switch_skin(BridgeState& state, shell::App& app, const json& args) {
    const std::string* skin = text_member(args, "skin");
    if (skin == nullptr) return std::unexpected("skin is required (didi|cat|doll|usagi|hellokitty|rilakkuma|capybara)");
    if (!is_builtin_skin(*skin)) return std::unexpected("unknown skin: " + *skin);
    state.update([&](BridgeMirror& m, Outbox& out) {
        m.skin = *skin;
        m.custom_pet.reset();
        // Numbered under the mirror lock, so the page's reports show whether they came after it.
        send_skin_switch(app, m, json("agent-skin:" + *skin));
        out.push_back(json{{"skin", *skin}, {"type", "config"}});
    });
    return json{{"ok", true}, {"skin", *skin}};
}

ToolResult get_ai_quotas(BridgeState& state) { return read_quota_board(state); }

struct ProgressForm {
    const char* state;
    const char* prefix;  // before the detail; alone when the detail is empty
};

ToolResult set_ai_progress(BridgeState& state, shell::App& app, const json& args) {
    const std::string* raw_id = text_member(args, "id");
    std::string_view trimmed_id = raw_id ? common::trim_unicode(*raw_id) : std::string_view();
    if (trimmed_id.empty()) return std::unexpected("id must be a non-empty string");
    const std::string id = cut_chars(trimmed_id, 48);
    const std::string name = trimmed_member(args, "name", 48).value_or(id);
    const std::string* given = text_member(args, "state");
    if (given == nullptr) return std::unexpected("state is required (working|waiting|done|idle)");
    const std::string detail = trimmed_member(args, "detail", 100).value_or("");

    json entry = nullptr;
    if (*given != "idle") {
        ProgressForm form;
        if (*given == "working") form = {"working", nullptr};
        else if (*given == "waiting") form = {"attention", "待确认"};
        else if (*given == "done") form = {"attention", "已完成"};
        else return std::unexpected("invalid AI state: " + *given);
        std::string shown = form.prefix == nullptr ? (detail.empty() ? "运行中…" : detail)
                            : detail.empty()       ? std::string(form.prefix)
                                                   : std::string(form.prefix) + " · " + detail;
        // Milliseconds, like every other status time the pet reads.
        const std::int64_t now = std::max<std::int64_t>(state.wall_now(), 0);
        entry = json{{"detail", shown},     {"id", id},         {"installed", true}, {"name", name}, {"source", "mcp"},
                     {"state", form.state}, {"updated_at", now}};
    }

    const std::optional<std::string> say = trimmed_member(args, "say", 160);
    state.update([&](BridgeMirror& m, Outbox& out) {
        if (entry.is_null()) m.ai_progress.erase(id);
        else m.ai_progress[id] = entry;
        // Agents may invent ids without end: past the bound the least recently updated goes.
        while (m.ai_progress.size() > kMaxAiProgressEntries) {
            auto oldest =
                std::min_element(m.ai_progress.begin(), m.ai_progress.end(), [](const auto& a, const auto& b) {
                    return a.second.value("updated_at", std::int64_t{0}) <
                           b.second.value("updated_at", std::int64_t{0});
                });
            m.ai_progress.erase(oldest);
        }
        json message = ai_message(m);
        emit_pet_mcp(app, json{{"action", "ai_progress"},
                               {"entry", entry},
                               {"id", id},
                               {"name", name},
                               {"say", or_null(say)},
                               {"statuses", message["payload"]}});
        out.push_back(std::move(message));
        if (say) {
            const char* tone = *given == "done" ? "success" : *given == "waiting" ? "warn" : "info";
            json bubble{{"action", "say"}, {"durationMs", 5500}, {"sender", name}, {"text", *say}, {"tone", tone}};
            out.push_back(json{{"payload", std::move(bubble)}, {"type", "mcp"}});
        }
    });
    return json{{"id", id}, {"ok", true}, {"state", *given}};
}

ToolResult set_privacy_shield(BridgeState& state, shell::App& app, const json& args) {
    auto enabled = args.is_object() ? args.find("enabled") : args.end();
    if (!args.is_object() || enabled == args.end() || !enabled->is_boolean())
        return std::unexpected("enabled (boolean) is required");
    const bool flag = enabled->get<bool>();
    const std::string* mode = text_member(args, "mode");
    if (mode != nullptr && *mode == "privacy") set_bridge_privacy_state(state, app, flag);
    else set_privacy_shield_state(state, app, flag, true);
    return json{{"enabled", flag}, {"mode", mode ? *mode : std::string("shield")}, {"ok", true}};
}

}  // namespace

std::expected<json, std::string> read_quota_board(BridgeState& state) {
    QuotaProvider provider = state.quota_provider();
    if (!provider) return std::unexpected(std::string(kQuotaUnavailable));
    try {
        return provider();
    } catch (const std::exception&) {
        return std::unexpected(std::string(kQuotaUnavailable));
    }
}

bool is_builtin_skin(std::string_view skin) { return std::find(kSkins.begin(), kSkins.end(), skin) != kSkins.end(); }

std::expected<json, std::string> dispatch_bridge_tool(BridgeState& state, shell::App& app, std::string_view name,
                                                      const json& args) {
    if (name == "pet_say") return pet_say(state, app, args);
    if (name == "pet_react") return pet_react(state, app, args);
    if (name == "switch_skin") return switch_skin(state, app, args);
    if (name == "get_pet_state") return read_bridge_state(state);
    if (name == "get_ai_quotas") return get_ai_quotas(state);
    if (name == "set_ai_progress") return set_ai_progress(state, app, args);
    if (name == "set_privacy_shield") return set_privacy_shield(state, app, args);
    return std::unexpected("unknown tool: " + std::string(name));
}

}  // namespace mizzlet::bridge

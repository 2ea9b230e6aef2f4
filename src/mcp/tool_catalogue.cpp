#include "mcp/tool_catalogue.hpp"

#include <initializer_list>
#include <string>
#include <utility>

namespace mizzlet::mcp {

using nlohmann::json;

namespace {

json text_arg(const char* description) { return json{{"type", "string"}, {"description", description}}; }

json choice_arg(std::initializer_list<const char*> choices, const char* description) {
    json values = json::array();
    for (const char* choice : choices) values.push_back(choice);
    return json{{"type", "string"}, {"enum", std::move(values)}, {"description", description}};
}

// An empty `required` list leaves the member out, as agents expect of argument-free tools.
json tool(const char* name, const char* description, json properties,
          std::initializer_list<const char*> required = {}) {
    json schema{{"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}};
    if (required.size() != 0) {
        json names = json::array();
        for (const char* r : required) names.push_back(r);
        schema["required"] = std::move(names);
    }
    return json{{"name", name}, {"description", description}, {"inputSchema", std::move(schema)}};
}

}  // namespace

json mcp_tool_list() {
    json tools = json::array();

    tools.push_back(
        tool("get_pet_state",
             "Read current Mizzlet desktop pet state (active skin, keyboard visibility, privacy/password shield "
             "status, OBS overlay URL, AI tool statuses, and last speech bubble).",
             json::object()));

    tools.push_back(
        tool("pet_say",
             "Show a crisp floating speech bubble above the Mizzlet 3D pet. Ideal for short coding progress "
             "summaries, test results, or friendly check-ins.",
             json{{"text", text_arg("Short message text to display (max 160 chars).")},
                  {"tone", choice_arg({"info", "success", "warn", "cheer"}, "Visual accent tone of the bubble.")},
                  {"duration_ms", json{{"type", "integer"},
                                       {"minimum", 1500},
                                       {"maximum", 15000},
                                       {"description", "How long to display the bubble in milliseconds."}}},
                  {"sender", text_arg("Optional agent badge label, e.g. 'Claude Code' or 'Devin'.")}},
             {"text"}));

    tools.push_back(tool(
        "pet_react",
        "Trigger an expressive 3D animation on the pet (jump celebration, paw wave, head-pat happy smile, "
        "grumpy puff, 360 spin, ear twitch, or tail flick) with an optional speech bubble.",
        json{{"action",
              choice_arg({"celebrate", "wave", "happy", "grumpy", "pet", "jump", "spin", "ear_twitch", "tail_flick"},
                         "Animation to play on the active 3D character.")},
             {"message", text_arg("Optional floating speech bubble message accompanying the reaction.")},
             {"sender", text_arg("Optional agent badge label.")}},
        {"action"}));

    tools.push_back(
        tool("set_ai_progress",
             "Publish live AI agent task status directly to Mizzlet's pill bar and 3D reactions ('waiting' makes "
             "the pet wave its paw; 'done' triggers celebration jump + hearts; 'idle' clears it).",
             json{{"id", text_arg("Stable tool/agent identifier slug, e.g. 'claude' or 'custom-agent'.")},
                  {"name", text_arg("Display name shown in the status pill.")},
                  {"state", choice_arg({"working", "waiting", "done", "idle"}, "Task lifecycle state.")},
                  {"detail", text_arg("Short task summary or confirmation prompt.")},
                  {"say", text_arg("Optional speech bubble shown at the same time.")}},
             {"id", "state"}));

    // "didi" is the skin id the bridge accepts, so the description names that id too.
    tools.push_back(tool(
        "switch_skin", "Switch the active 3D desktop character skin.",
        json{{"skin", choice_arg({"didi", "cat", "doll", "usagi", "hellokitty", "rilakkuma", "capybara"},
                                 "Skin ID: didi, cat (Black Cat), doll (Hoodie Doll), usagi (Chiikawa Usagi), "
                                 "hellokitty (Hello Kitty), rilakkuma (Rilakkuma), or capybara (Capybara Lulu).")}},
        {"skin"}));

    tools.push_back(tool(
        "set_privacy_shield",
        "Toggle password eye-cover shield ('shield') or privacy redaction mode ('privacy') on Mizzlet.",
        json{{"enabled", json{{"type", "boolean"}}},
             {"mode", json{{"type", "string"}, {"enum", json::array({"shield", "privacy"})}, {"default", "shield"}}}},
        {"enabled"}));

    tools.push_back(
        tool("get_ai_quotas",
             "Read pure-local sanitized AI subscription quotas, reset countdowns, reset card timers, and today's "
             "recommended subscription planner (no reverse proxy; masked account labels).",
             json::object()));

    return tools;
}

}  // namespace mizzlet::mcp

#include "input/commands.hpp"

#include <algorithm>
#include <array>

#include "input/hit.hpp"

namespace mizzlet::input {

using nlohmann::json;

namespace {

// Absent or null: an empty list. Otherwise every element is an array of exactly 4 numbers.
shell::ArgResult<std::vector<std::array<double, 4>>> quads(const shell::CommandArgs& args,
                                                           const shell::CommandCall& call, const char* key) {
    std::vector<std::array<double, 4>> out;
    if (!call.args.is_object()) return out;
    auto it = call.args.find(key);
    if (it == call.args.end() || it->is_null()) return out;
    if (!it->is_array())
        return std::unexpected(args.error(key, "expected a list, found " + shell::describe_json_value(*it)));
    for (const json& element : *it) {
        const bool quad = element.is_array() && element.size() == 4 &&
                          std::all_of(element.begin(), element.end(), [](const json& v) { return v.is_number(); });
        if (!quad)
            return std::unexpected(
                args.error(key, "expected an array of length 4, found " + shell::describe_json_value(element)));
        out.push_back(
            {element[0].get<double>(), element[1].get<double>(), element[2].get<double>(), element[3].get<double>()});
    }
    return out;
}

shell::CommandResult set_hit_shape(shell::App& app, const shell::CommandCall& call) {
    shell::CommandArgs args(call);
    auto live = args.boolean("live");
    if (!live) return std::unexpected(live.error());
    auto ellipses = quads(args, call, "ellipses");
    if (!ellipses) return std::unexpected(ellipses.error());
    auto rects = quads(args, call, "rects");
    if (!rects) return std::unexpected(rects.error());
    apply_hit_shape(*app.state<PetHitState>(), *live, std::move(*ellipses), std::move(*rects));
    return nullptr;
}

}  // namespace

std::vector<shell::CommandEntry> input_commands() {
    return {{"set_hit_shape", shell::CommandMode::Main, set_hit_shape}};
}

}  // namespace mizzlet::input

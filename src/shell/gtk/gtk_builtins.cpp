#include "shell/gtk/gtk_builtins.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shell/command_args.hpp"

namespace mizzlet::shell {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

ordered_json monitor_json(const std::optional<Monitor>& m) {
    if (!m) return nullptr;
    return ordered_json{{"name", m->name},
                        {"scaleFactor", m->scale_factor},
                        {"position", {{"x", m->position.x}, {"y", m->position.y}}},
                        {"size", {{"width", m->size.width}, {"height", m->size.height}}},
                        {"workArea",
                         {{"position", {{"x", m->work_area_position.x}, {"y", m->work_area_position.y}}},
                          {"size", {{"width", m->work_area_size.width}, {"height", m->work_area_size.height}}}}}};
}

template <typename T>
void answer(const Reply& reply, const Result<T>& result, auto to_json) {
    if (result) reply.resolve(to_json(*result));
    else reply.reject(result.error());
}

void answer(const Reply& reply, const Result<void>& result) {
    if (result) reply.resolve(nullptr);
    else reply.reject(result.error());
}

}  // namespace

void run_builtin(App& app, GtkWindowHandle& w, std::string_view module, std::string_view op, const CommandCall& call) {
    const Reply& reply = call.reply;
    CommandArgs args(call);
    if (module == "event") {
        if (op == "listen" || op == "unlisten") {
            auto event = args.text("event");
            if (!event) return reply.reject_value(event.error());
            std::size_t& count = w.page_listens[*event];
            if (op == "listen") ++count;
            else if (count > 0) --count;
            return reply.resolve(nullptr);
        }
        auto found = call.args.find("payload");
        ordered_json payload = found == call.args.end() ? json(nullptr) : *found;
        if (op == "emit") {
            auto event = args.text("event");
            if (!event) return reply.reject_value(event.error());
            return answer(reply, app.emit(*event, payload));
        }
        if (op == "emit_to") {
            auto target = args.text("target");
            if (!target) return reply.reject_value(target.error());
            auto event = args.text("event");
            if (!event) return reply.reject_value(event.error());
            return answer(reply, app.emit_to(*target, *event, payload));
        }
    } else if (module == "window") {
        auto physical_position = [](PhysicalPosition p) { return ordered_json{{"x", p.x}, {"y", p.y}}; };
        auto physical_size = [](PhysicalSize s) { return ordered_json{{"width", s.width}, {"height", s.height}}; };
        if (op == "outer_position" || op == "inner_position")
            return answer(reply, w.outer_position(), physical_position);
        if (op == "outer_size") return answer(reply, w.outer_size(), physical_size);
        if (op == "inner_size") return answer(reply, w.inner_size(), physical_size);
        if (op == "scale_factor") return answer(reply, w.scale_factor(), [](double s) { return ordered_json(s); });
        if (op == "is_visible") return answer(reply, w.is_visible(), [](bool v) { return ordered_json(v); });
        if (op == "theme") return reply.resolve(current_theme());
        if (op == "title") {
            const char* title = w.widget ? gtk_window_get_title(GTK_WINDOW(w.widget)) : nullptr;
            return reply.resolve(title ? title : "");
        }
        if (op == "current_monitor") return answer(reply, w.current_monitor(), monitor_json);
        if (op == "primary_monitor") return answer(reply, w.primary_monitor(), monitor_json);
        if (op == "available_monitors")
            return answer(reply, w.available_monitors(), [](const std::vector<Monitor>& all) {
                ordered_json list = ordered_json::array();
                for (const auto& m : all) list.push_back(monitor_json(m));
                return list;
            });
        auto number_pair = [&](std::string_view first,
                               std::string_view second) -> ArgResult<std::pair<double, double>> {
            auto a = args.number(first);
            if (!a) return std::unexpected(a.error());
            auto b = args.number(second);
            if (!b) return std::unexpected(b.error());
            return std::pair{*a, *b};
        };
        if (op == "set_position") {
            auto xy = number_pair("x", "y");
            if (!xy) return reply.reject_value(xy.error());
            return answer(reply, w.set_position({xy->first, xy->second}));
        }
        if (op == "set_size") {
            auto size = number_pair("width", "height");
            if (!size) return reply.reject_value(size.error());
            // The page learns the size it got, which may be less than it asked for.
            return answer(reply, w.fit_size({size->first, size->second}), [](LogicalSize got) {
                return ordered_json{{"width", got.width}, {"height", got.height}};
            });
        }
        if (op == "close") return answer(reply, w.close());
        if (op == "hide") return answer(reply, w.hide());
        if (op == "show") return answer(reply, w.show());
        if (op == "set_focus") return answer(reply, w.set_focus());
        if (op == "start_dragging") return answer(reply, w.start_dragging());
        if (op == "set_ignore_cursor_events") {
            auto ignore = args.boolean("ignore");
            if (!ignore) return reply.reject_value(ignore.error());
            return answer(reply, w.set_ignore_cursor_events(*ignore));
        }
        if (op == "set_always_on_top") {
            auto on_top = args.boolean("alwaysOnTop");
            if (!on_top) return reply.reject_value(on_top.error());
            return answer(reply, w.set_always_on_top(*on_top));
        }
    } else if (module == "app") {
        if (op == "name") return reply.resolve(app.context().identity.product_name);
        if (op == "version") return reply.resolve(app.context().identity.version);
        if (op == "identifier") return reply.resolve(app.context().identity.identifier);
    } else if (module == "process") {
        if (op == "exit") {
            auto code = args.optional_integer("code");
            if (!code) return reply.reject_value(code.error());
            if (code->value_or(0) > 255) return reply.reject_value(args.error("code", "an exit code is at most 255"));
            reply.resolve(nullptr);
            return app.request_exit(static_cast<int>(code->value_or(0)));
        }
        if (op == "restart") return answer(reply, app.restart());
    }
    reply.reject(fmt::format("{}.{} is not available", module, op));
}

}  // namespace mizzlet::shell

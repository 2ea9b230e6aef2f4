#include "shell/gtk/gtk_page_calls.hpp"

#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "config/permissions.hpp"
#include "shell/gtk/gtk_builtins.hpp"
#include "shell/gtk/gtk_main_thread.hpp"
#include "shell/page_message.hpp"
#include "shell/scheme.hpp"

namespace mizzlet::shell {

namespace {

// A message that nobody waits for an answer to: one line for whoever looks at the log.
void drop_page_message(const GtkWindowHandle& window, std::string_view reason) {
    report(fmt::format("page message from window `{}` dropped: {}", window.label(), reason));
}

void route_text(const PageCallRoute& route, GtkWindowHandle& window, std::string_view text) {
    PageMessage message = read_page_message(text, route.hooks.page_call_limit);
    if (!message.id) return drop_page_message(window, message.call ? "no call id" : message.call.error());
    Reply reply = route.reply_for(*message.id);
    if (!message.call) return reply.reject(message.call.error());
    PageCall& call = *message.call;
    if (call.kind == PageCall::Kind::Invoke) {
        std::string name = call.name;
        bool taken = route.hooks.on_command &&
                     route.hooks.on_command(route.app, CommandCall{std::move(call.name), std::move(call.args), false,
                                                                   window.label(), reply});
        if (!taken) reply.reject(fmt::format("command {} not found", name));
        return;
    }
    const char* uri = window.view ? webkit_web_view_get_uri(window.view) : nullptr;
    bool local = uri != nullptr && is_app_url(uri);
    if (!config::page_operation_allowed(route.app.context().permissions, window.label(), local, call.module, call.op))
        return reply.reject(fmt::format("{}.{} not allowed on window '{}'", call.module, call.op, window.label()));
    run_builtin(
        route.app, window, call.module, call.op,
        CommandCall{fmt::format("{}.{}", call.module, call.op), std::move(call.args), false, window.label(), reply});
}

}  // namespace

void route_script_message(const PageCallRoute& route, GtkWindowHandle& window, WebKitJavascriptResult* result) {
    try {
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_string(value)) return drop_page_message(window, "malformed page call: not a text");
        gchar* text = jsc_value_to_string(value);
        std::string message = text ? text : "";
        g_free(text);
        route_text(route, window, message);
    } catch (const nlohmann::json::exception& e) {
        drop_page_message(window, fmt::format("page call failed: {}", e.what()));
    }
}

}  // namespace mizzlet::shell

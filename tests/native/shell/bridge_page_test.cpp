// An agent's speech reaches a page of the desktop instance: the GTK shell with a real web view,
// the real bridge on loopback, and "mizzlet --mcp" driven by the official MCP SDK client in a
// child process. Run under a virtual display (tests/with_xvfb.sh).
#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "app/dispatcher.hpp"
#include "bridge/bridge_state.hpp"
#include "bridge/pet_commands.hpp"
#include "bridge/server.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/probe.hpp"
#include "support/free_port.hpp"
#include "support/temp_dir.hpp"

using namespace mizzlet;
using nlohmann::json;

namespace {

// What the two sides saw: the page's "pet-mcp" payload and the agent's tool result.
struct Outcome {
    json page;
    bool page_reported = false;
    bool agent_done = false;
    int agent_exit = -1;
    std::string agent_out;
    std::string agent_err;
};

struct AgentRun {
    shell::App* app;
    Outcome* outcome;
};

void finish_when_both_reported(shell::App& app, const Outcome& outcome) {
    if (outcome.page_reported && outcome.agent_done) app.request_exit(0);
}

// Starts the agent: node runs the SDK client, which starts "mizzlet --mcp" with this process's
// HOME, XDG_CONFIG_HOME and MIZZLET_PORT. Its result arrives on the main loop once it has exited.
void start_agent(shell::App& app, Outcome& outcome, const std::string& arguments) {
    const std::string script = std::string(MIZZLET_SOURCE_DIR) + "/tests/e2e/mcp_pet_say.mjs";
    const char* argv[] = {"node", script.c_str(), MIZZLET_BIN, arguments.c_str(), nullptr};
    GError* error = nullptr;
    GSubprocess* child = g_subprocess_newv(
        argv, GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE), &error);
    if (child == nullptr) {
        outcome.agent_err = error->message;
        outcome.agent_done = true;
        g_error_free(error);
        return;
    }
    g_subprocess_communicate_utf8_async(
        child, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* run = static_cast<AgentRun*>(data);
            auto* process = G_SUBPROCESS(source);
            char* out = nullptr;
            char* err = nullptr;
            if (g_subprocess_communicate_utf8_finish(process, result, &out, &err, nullptr)) {
                run->outcome->agent_out = out ? out : "";
                run->outcome->agent_err = err ? err : "";
                if (g_subprocess_get_if_exited(process))
                    run->outcome->agent_exit = g_subprocess_get_exit_status(process);
            }
            g_free(out);
            g_free(err);
            g_object_unref(process);
            run->outcome->agent_done = true;
            finish_when_both_reported(*run->app, *run->outcome);
            delete run;
        },
        new AgentRun{&app, &outcome});
}

}  // namespace

TEST(BridgePage, AgentSpeechThroughMcpReachesTheListeningPage) {
    test_support::TempHome home;  // the web view's data is below it
    // The config home away from the home's ".config": both sides must find the bridge folder
    // by it.
    test_support::ScopedEnv config("XDG_CONFIG_HOME", (home / "elsewhere").c_str());
    const std::string port = std::to_string(test_support::free_port());
    test_support::ScopedEnv port_env("MIZZLET_PORT", port.c_str());

    // Blanks around the text, a tone and duration out of range: what the page receives is what
    // the bridge made of them.
    const std::string arguments =
        R"({"text":"  测试全部通过 🐾 \"green\"  ","tone":"cheer","duration_ms":60000,"sender":"Claude Code"})";
    const json said = {{"action", "say"},
                       {"durationMs", 15000},
                       {"sender", "Claude Code"},
                       {"text", "测试全部通过 🐾 \"green\""},
                       {"tone", "cheer"}};

    Outcome outcome;
    shell::ShellHooks hooks;
    hooks.on_command = [&](shell::App& app, shell::CommandCall call) {
        if (call.name == "probe_ready") {
            call.reply.resolve(nullptr);
            start_agent(app, outcome, arguments);
        } else if (call.name == "probe_report") {
            if (!outcome.page_reported) outcome.page = call.args;
            outcome.page_reported = true;
            call.reply.resolve(nullptr);
            finish_when_both_reported(app, outcome);
        } else {
            return app::dispatch_command(app, std::move(call));
        }
        return true;
    };
    auto app = shell::create_gtk_app(test_support::probe_context("mcp-probe.html"), hooks);
    ASSERT_TRUE(app);
    auto state = bridge::make_bridge_state();
    (*app)->manage(state);
    (*app)->manage(std::make_shared<bridge::PetCommandQueue>());
    bridge::start_bridge_server(**app, state);
    ASSERT_TRUE(state->credentials()) << "the bridge did not start on port " << port;
    ASSERT_EQ(std::to_string(state->port.load()), port);
    ASSERT_TRUE((*app)->create_window((*app)->context().windows[0]));
    test_support::run_until_reported(*app);

    ASSERT_TRUE(outcome.agent_done) << "the agent never finished";
    EXPECT_EQ(outcome.agent_exit, 0) << outcome.agent_err;
    ASSERT_TRUE(outcome.page_reported) << "the page never heard the agent; agent said: " << outcome.agent_out
                                       << outcome.agent_err;
    EXPECT_EQ(outcome.page, said);
    // The agent sees the same payload as the tool's answer, indented, and no error.
    const json answer = {{"ok", true}, {"shown", said}};
    const json result = {{"content", json::array({{{"text", answer.dump(2)}, {"type", "text"}}})}, {"isError", false}};
    EXPECT_EQ(json::parse(outcome.agent_out, nullptr, false), result) << outcome.agent_out << outcome.agent_err;
    // The mirror keeps the bubble for OBS pages that join later.
    EXPECT_EQ(bridge::read_bridge_state(*state)["lastBubble"], said);
}

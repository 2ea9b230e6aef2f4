#include "mcp/server.hpp"

#include <utility>

#include "common/text.hpp"
#include "mcp/bridge_client.hpp"
#include "mcp/jsonrpc.hpp"
#include "mcp/tool_catalogue.hpp"
#include "mizzlet_version.hpp"

namespace mizzlet::mcp {

using nlohmann::json;

namespace {

json tool_result(std::string text, bool is_error) {
    return json{{"content", json::array({json{{"type", "text"}, {"text", std::move(text)}}})}, {"isError", is_error}};
}

json initialize_result() {
    return json{{"protocolVersion", kMcpProtocolVersion},
                {"capabilities", json{{"tools", json::object()}}},
                {"serverInfo", json{{"name", kMcpServerName}, {"version", MIZZLET_VERSION}}}};
}

}  // namespace

std::string indented_json(const json& value) {
    // Replacing invalid UTF-8 instead of throwing means the writing cannot fail.
    return value.dump(2, ' ', false, json::error_handler_t::replace);
}

std::optional<std::string> serve_mcp_message(std::string_view line, const ToolCaller& call_tool) {
    auto read = read_mcp_request(line);
    if (!read) return read.error();
    if (!*read) return std::nullopt;
    const McpRequest& request = **read;

    if (request.method == "ping") return mcp_result_reply(request.id, json::object());
    if (request.method == "initialize") return mcp_result_reply(request.id, initialize_result());
    if (request.method == "tools/list") return mcp_result_reply(request.id, json{{"tools", mcp_tool_list()}});
    if (request.method != "tools/call")
        return mcp_error_reply(request.id, kMethodNotFound,
                               "Method not found: " + common::quote_excerpt(request.method));

    const json& params = request.params;
    auto name = params.find("name");  // end() for anything but an object
    if (!params.is_object() || name == params.end() || !name->is_string() ||
        name->get_ref<const std::string&>().empty())
        return mcp_error_reply(request.id, kInvalidParams, "Missing tool name");
    auto arguments = params.find("arguments");
    auto outcome = call_tool(name->get<std::string>(), arguments != params.end() ? *arguments : json::object());
    // A failed call is still a successful JSON-RPC reply: the agent reads the text.
    if (!outcome) return mcp_result_reply(request.id, tool_result(std::move(outcome.error()), true));
    return mcp_result_reply(request.id, tool_result(indented_json(*outcome), false));
}

std::optional<std::string> handle_mcp_message(std::string_view line) {
    return serve_mcp_message(
        line, [](const std::string& tool, const json& arguments) { return call_bridge_tool(tool, arguments); });
}

}  // namespace mizzlet::mcp

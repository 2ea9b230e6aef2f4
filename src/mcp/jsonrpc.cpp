#include "mcp/jsonrpc.hpp"

#include "common/json.hpp"

namespace mizzlet::mcp {

using nlohmann::json;

std::expected<std::optional<McpRequest>, json> read_mcp_request(std::string_view line) {
    auto value = common::parse_json_strict(line);
    if (!value)
        return std::unexpected(mcp_error_reply(nullptr, kParseError, "Parse error: " + value.error().describe()));
    // A batch is not answered member by member: the protocol version we speak has none, and a
    // client must not be left waiting for a reply that never comes.
    if (value->is_array())
        return std::unexpected(mcp_error_reply(nullptr, kInvalidRequest, "Invalid Request: batches are not supported"));
    if (!value->is_object())
        return std::unexpected(mcp_error_reply(nullptr, kInvalidRequest, "Invalid Request: not a JSON-RPC object"));
    if (!value->contains("id")) return std::optional<McpRequest>{};
    McpRequest request;
    request.id = (*value)["id"];
    if (auto m = value->find("method"); m != value->end() && m->is_string()) request.method = m->get<std::string>();
    if (request.method.starts_with("notifications/")) return std::optional<McpRequest>{};
    auto p = value->find("params");
    request.params = p != value->end() ? *p : json::object();
    return std::optional<McpRequest>{std::move(request)};
}

json mcp_result_reply(const json& id, json result) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

json mcp_error_reply(const json& id, int code, std::string message) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", std::move(message)}}}};
}

}  // namespace mizzlet::mcp

#include "mcp/jsonrpc.hpp"

#include <fmt/format.h>

#include "common/json.hpp"

namespace mizzlet::mcp {

using nlohmann::json;

std::expected<std::optional<McpRequest>, std::string> read_mcp_request(std::string_view line) {
    common::JsonMemberTexts members;
    auto value = common::parse_json_strict(line, members);
    if (!value)
        return std::unexpected(mcp_error_reply(kNullId, kParseError, "Parse error: " + value.error().describe()));
    // A batch is not answered member by member: the protocol version we speak has none, and a
    // client must not be left waiting for a reply that never comes.
    if (value->is_array())
        return std::unexpected(mcp_error_reply(kNullId, kInvalidRequest, "Invalid Request: batches are not supported"));
    if (!value->is_object())
        return std::unexpected(mcp_error_reply(kNullId, kInvalidRequest, "Invalid Request: not a JSON-RPC object"));
    McpRequest request;
    const auto method = value->find("method");
    const bool named = method != value->end() && method->is_string();
    if (named) request.method = method->get<std::string>();
    const auto id = value->find("id");
    if (id == value->end()) {
        // A notification is answered by nothing; what is neither request nor notification is.
        if (named) return std::optional<McpRequest>{};
        return std::unexpected(mcp_error_reply(kNullId, kInvalidRequest, "Invalid Request: no id and no method name"));
    }
    request.id = id->is_number() ? std::string(members.find("id")->second) : common::dump_compact(*id);
    auto p = value->find("params");
    request.params = p != value->end() ? *p : json::object();
    return std::optional<McpRequest>{std::move(request)};
}

std::string mcp_result_reply(std::string_view id, const json& result) {
    return fmt::format(R"({{"id":{},"jsonrpc":"2.0","result":{}}})", id, common::dump_compact(result));
}

std::string mcp_error_reply(std::string_view id, int code, std::string message) {
    const json error{{"code", code}, {"message", std::move(message)}};
    return fmt::format(R"({{"error":{},"id":{},"jsonrpc":"2.0"}})", common::dump_compact(error), id);
}

}  // namespace mizzlet::mcp

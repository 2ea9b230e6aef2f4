// Reading and writing the quota records as JSON.
//
// Reading: a record is an object (unknown keys skipped) or an array of its values in
// declaration order; missing fields take their defaults; every value must have the field's
// JSON type exactly (no numbers in strings, no fractions in integers, null only for optional
// fields). Writing: every field, in declaration order, absent optional fields as null.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai_quota/records.hpp"

namespace mizzlet::ai_quota {

// Where a reading fault lies, from the value read: member names and list positions.
using JsonPath = std::vector<std::variant<std::string, std::size_t>>;

struct RecordError {
    JsonPath path;
    std::string message;

    // "items[2].count: expected ..." (the bare message at the root).
    std::string describe() const;
};

// The store file's text. The error is the fault and where it lies: "<what> at line L column C".
std::expected<QuotaStore, std::string> read_quota_store_text(std::string_view text);

// A widget's preferences kept in a file of their own (the kelo widget's): the record as an
// object or a list, missing fields taken from `defaults`. Anything wrong in the text (a
// repeated key, a value of another type, text after the value) gives nothing.
std::optional<WidgetPrefs> read_widget_prefs_text(std::string_view text, const WidgetPrefs& defaults);

// Records given as values (the item a page sends).
std::expected<QuotaItem, RecordError> read_quota_item(const nlohmann::json& value);
std::expected<QuotaWindow, RecordError> read_quota_window(const nlohmann::json& value);
std::expected<ResetCardConfig, RecordError> read_reset_card(const nlohmann::json& value);

// The byte offset in `text` (valid JSON) of the value at `path`; the offset of the root
// value when the path leads nowhere.
std::size_t locate_json_path(std::string_view text, const JsonPath& path);

class JsonWriter;

// Values that are not finite never reach the text: a remaining percentage becomes 0 (NaN) or
// is held to 0..100 (infinities), money becomes 0, a position becomes null (no position).
void write_quota_item(JsonWriter& out, const QuotaItem& item, bool with_unknown);
void write_quota_item_list(JsonWriter& out, std::span<const QuotaItem> items, bool with_unknown);
void write_widget_prefs(JsonWriter& out, const WidgetPrefs& prefs, bool with_unknown);

// The store file: pretty, two spaces per level, no final line break. Members kept from a
// newer format are written after the known ones.
std::string write_quota_store_pretty(const QuotaStore& store);

// The compact list of items sent to the pages (the known fields only).
std::string write_quota_items_json(std::span<const QuotaItem> items);

}  // namespace mizzlet::ai_quota

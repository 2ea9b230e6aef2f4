#include "ai_quota/record_json.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "ai_quota/json_writer.hpp"
#include "common/json.hpp"
#include "common/text.hpp"

namespace mizzlet::ai_quota {

using OJson = nlohmann::json;

std::string RecordError::describe() const {
    std::string where;
    for (const auto& part : path) {
        if (const auto* key = std::get_if<std::string>(&part)) {
            if (!where.empty()) where += '.';
            where += *key;
        } else {
            where += fmt::format("[{}]", std::get<std::size_t>(part));
        }
    }
    return where.empty() ? message : where + ": " + message;
}

namespace {

// --- reading ------------------------------------------------------------------------------

template <typename T>
using Read = std::expected<T, RecordError>;
using Done = std::expected<void, RecordError>;

struct Reader {
    JsonPath path;
    bool keep_unknown = false;

    std::unexpected<RecordError> fail(std::string message) const {
        return std::unexpected(RecordError{path, std::move(message)});
    }
};

std::string found(const OJson& v) {
    switch (v.type()) {
        case OJson::value_t::null: return "null";
        case OJson::value_t::boolean: return v.get<bool>() ? "true" : "false";
        case OJson::value_t::string: return "a string";
        case OJson::value_t::number_unsigned: return fmt::format("the number {}", v.get<std::uint64_t>());
        case OJson::value_t::number_integer: return fmt::format("the number {}", v.get<std::int64_t>());
        case OJson::value_t::number_float: return fmt::format("the number {}", format_json_float(v.get<double>()));
        case OJson::value_t::array: return "a list";
        case OJson::value_t::object: return "an object";
        default: return "an unreadable value";
    }
}

Read<std::string> read_text(const Reader& r, const OJson& v) {
    if (!v.is_string()) return r.fail(fmt::format("expected a string, found {}", found(v)));
    return v.get<std::string>();
}

Read<bool> read_flag(const Reader& r, const OJson& v) {
    if (!v.is_boolean()) return r.fail(fmt::format("expected true or false, found {}", found(v)));
    return v.get<bool>();
}

template <typename U>
Read<U> read_unsigned(const Reader& r, const OJson& v) {
    constexpr int bits = std::numeric_limits<U>::digits;
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > std::numeric_limits<U>::max())
            return r.fail(fmt::format("the number {} is too large for an unsigned {}-bit integer", n, bits));
        return static_cast<U>(n);
    }
    if (v.is_number_integer() && v.get<std::int64_t>() == 0) return U{0};  // written "-0"
    return r.fail(fmt::format("expected an unsigned {}-bit integer, found {}", bits, found(v)));
}

Read<double> read_float(const Reader& r, const OJson& v) {
    if (!v.is_number()) return r.fail(fmt::format("expected a number, found {}", found(v)));
    return v.get<double>();
}

// Assigns a read value to a field, or passes the fault on.
template <typename T, typename U>
Done set(T& field, Read<U> value) {
    if (!value) return std::unexpected(std::move(value.error()));
    field = std::move(*value);
    return {};
}

// --- writing ------------------------------------------------------------------------------

// Values that are not finite never reach the text.
double finite_pct(double v) {
    if (std::isnan(v)) return 0;
    if (std::isinf(v)) return v > 0 ? 100 : 0;
    return v;
}

double finite_money(double v) { return std::isfinite(v) ? v : 0; }

void write_unknown(JsonWriter& out, const UnknownMembers& unknown, bool with_unknown) {
    if (!with_unknown || !unknown.is_object()) return;
    for (const auto& [key, value] : unknown.items()) {
        out.key(key);
        out.value(value);
    }
}

// --- codecs: how one value of a field is read and written ---------------------------------

struct Text {
    using Value = std::string;
    static Read<Value> read(Reader& r, const OJson& v) { return read_text(r, v); }
    static void write(JsonWriter& out, const Value& v, bool) { out.string(v); }
};

struct Flag {
    using Value = bool;
    static Read<Value> read(Reader& r, const OJson& v) { return read_flag(r, v); }
    static void write(JsonWriter& out, Value v, bool) { out.boolean(v); }
};

template <typename U>
struct Unsigned {
    using Value = U;
    static Read<Value> read(Reader& r, const OJson& v) { return read_unsigned<U>(r, v); }
    static void write(JsonWriter& out, Value v, bool) { out.unsigned_integer(v); }
};

// A remaining percentage: NaN is written 0, infinities are held to 0..100.
struct Percent {
    using Value = double;
    static Read<Value> read(Reader& r, const OJson& v) { return read_float(r, v); }
    static void write(JsonWriter& out, Value v, bool) { out.float64(finite_pct(v)); }
};

// Money that is not finite is written 0.
struct Money {
    using Value = double;
    static Read<Value> read(Reader& r, const OJson& v) { return read_float(r, v); }
    static void write(JsonWriter& out, Value v, bool) { out.float64(finite_money(v)); }
};

// A coordinate that is not finite is written null: no position.
struct Coordinate {
    using Value = double;
    static Read<Value> read(Reader& r, const OJson& v) { return read_float(r, v); }
    static void write(JsonWriter& out, Value v, bool) {
        if (std::isfinite(v)) out.float64(v);
        else out.null();
    }
};

// null when absent, both ways.
template <typename C>
struct Optional {
    using Value = std::optional<typename C::Value>;
    static Read<Value> read(Reader& r, const OJson& v) {
        if (v.is_null()) return Value{};
        auto value = C::read(r, v);
        if (!value) return std::unexpected(std::move(value.error()));
        return Value{std::move(*value)};
    }
    static void write(JsonWriter& out, const Value& v, bool with_unknown) {
        if (v) C::write(out, *v, with_unknown);
        else out.null();
    }
};

template <typename C>
struct ListOf {
    using Value = std::vector<typename C::Value>;
    static Read<Value> read(Reader& r, const OJson& v) {
        if (!v.is_array()) return r.fail(fmt::format("expected a list, found {}", found(v)));
        Value out;
        out.reserve(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            r.path.emplace_back(i);
            auto one = C::read(r, v[i]);
            if (!one) return std::unexpected(std::move(one.error()));
            out.push_back(std::move(*one));
            r.path.pop_back();
        }
        return out;
    }
    static void write(JsonWriter& out, std::span<const typename C::Value> values, bool with_unknown) {
        out.begin_array();
        for (const auto& v : values) C::write(out, v, with_unknown);
        out.end_array();
    }
};

// A record as a field of another: the record's own table, below.
template <typename R>
struct Nested {
    using Value = R;
    static Read<Value> read(Reader& r, const OJson& v);
    static void write(JsonWriter& out, const Value& v, bool with_unknown);
};

// --- the records' tables --------------------------------------------------------------------
//
// One line per field: its name, its member and its codec. Both the reader and the writer walk
// the table, in its order, which is the order of the members in the text and of the values of
// a record given as a list.

template <typename R>
struct Field {
    std::string_view name;
    Done (*read)(Reader& r, const OJson& v, R& record);
    void (*write)(JsonWriter& out, const R& record, bool with_unknown);
};

template <typename M>
struct MemberOf;
template <typename R, typename T>
struct MemberOf<T R::*> {
    using Record = R;
};

template <typename C, auto Member>
constexpr auto field(std::string_view name) {
    using R = typename MemberOf<decltype(Member)>::Record;
    return Field<R>{
        name, [](Reader& r, const OJson& v, R& record) { return set(record.*Member, C::read(r, v)); },
        [](JsonWriter& out, const R& record, bool with_unknown) { C::write(out, record.*Member, with_unknown); }};
}

using U32 = Unsigned<std::uint32_t>;
using U64 = Unsigned<std::uint64_t>;

template <typename R>
struct Schema;

template <>
struct Schema<QuotaWindow> {
    static constexpr std::string_view name = "QuotaWindow";
    static QuotaWindow blank() { return {}; }
    static constexpr std::array fields{
        field<Text, &QuotaWindow::label>("label"),
        field<Percent, &QuotaWindow::remaining_pct>("remaining_pct"),
        field<U64, &QuotaWindow::reset_at_ms>("reset_at_ms"),
        field<U64, &QuotaWindow::window_minutes>("window_minutes"),
    };
};

template <>
struct Schema<ResetCardConfig> {
    static constexpr std::string_view name = "ResetCardConfig";
    static ResetCardConfig blank() { return {}; }
    static constexpr std::array fields{
        field<Flag, &ResetCardConfig::enabled>("enabled"),
        field<Text, &ResetCardConfig::label>("label"),
        field<U32, &ResetCardConfig::count>("count"),
        field<Optional<U64>, &ResetCardConfig::expires_at_ms>("expires_at_ms"),
        field<Optional<U64>, &ResetCardConfig::cooldown_until_ms>("cooldown_until_ms"),
        field<U32, &ResetCardConfig::cooldown_hours>("cooldown_hours"),
    };
};

template <>
struct Schema<QuotaItem> {
    static constexpr std::string_view name = "QuotaItem";
    static QuotaItem blank() { return {}; }
    static constexpr std::array fields{
        field<Text, &QuotaItem::id>("id"),
        field<Text, &QuotaItem::provider>("provider"),
        field<Text, &QuotaItem::account_id>("account_id"),
        field<Text, &QuotaItem::account_label>("account_label"),
        field<Flag, &QuotaItem::is_active>("is_active"),
        field<Text, &QuotaItem::name>("name"),
        field<Text, &QuotaItem::plan>("plan"),
        field<Text, &QuotaItem::color>("color"),
        field<Percent, &QuotaItem::remaining_pct>("remaining_pct"),
        field<Flag, &QuotaItem::quota_known>("quota_known"),
        field<Text, &QuotaItem::cycle>("cycle"),
        field<Text, &QuotaItem::window_label>("window_label"),
        field<U64, &QuotaItem::reset_at_ms>("reset_at_ms"),
        field<Flag, &QuotaItem::auto_reset>("auto_reset"),
        field<Optional<Nested<QuotaWindow>>, &QuotaItem::secondary_window>("secondary_window"),
        field<Optional<Nested<ResetCardConfig>>, &QuotaItem::reset_card>("reset_card"),
        field<Text, &QuotaItem::strengths>("strengths"),
        field<Text, &QuotaItem::source>("source"),
        field<U64, &QuotaItem::used_today_tokens>("used_today_tokens"),
        field<U64, &QuotaItem::used_window_tokens>("used_window_tokens"),
        field<Money, &QuotaItem::used_today_usd>("used_today_usd"),
        field<U32, &QuotaItem::extra_accounts_count>("extra_accounts_count"),
        field<U64, &QuotaItem::last_seen_ms>("last_seen_ms"),
        field<Text, &QuotaItem::usage_detail>("usage_detail"),
        field<Text, &QuotaItem::expiring_hint>("expiring_hint"),
        field<U64, &QuotaItem::expiring_at_ms>("expiring_at_ms"),
        field<Text, &QuotaItem::data_origin>("data_origin"),
        field<Flag, &QuotaItem::stale>("stale"),
        field<Text, &QuotaItem::note>("note"),
    };
};

template <>
struct Schema<WidgetPrefs> {
    static constexpr std::string_view name = "WidgetPrefs";
    static WidgetPrefs blank() { return default_widget_prefs(); }
    static constexpr std::array fields{
        field<Flag, &WidgetPrefs::auto_open>("auto_open"),
        field<Flag, &WidgetPrefs::always_on_top>("always_on_top"),
        field<Flag, &WidgetPrefs::compact>("compact"),
        field<Text, &WidgetPrefs::theme>("theme"),
        field<Unsigned<std::uint8_t>, &WidgetPrefs::opacity>("opacity"),
        field<Optional<Coordinate>, &WidgetPrefs::x>("x"),
        field<Optional<Coordinate>, &WidgetPrefs::y>("y"),
    };
};

template <>
struct Schema<QuotaStore> {
    static constexpr std::string_view name = "QuotaStore";
    static QuotaStore blank() { return {}; }  // no "version": 0, migrated
    static constexpr std::array fields{
        field<U32, &QuotaStore::version>("version"),
        field<Nested<WidgetPrefs>, &QuotaStore::widget>("widget"),
        field<ListOf<Nested<QuotaItem>>, &QuotaStore::items>("items"),
        field<ListOf<Text>, &QuotaStore::hidden_ids>("hidden_ids"),
    };
};

// A record given as an object or as a list of its values. Missing fields keep their defaults;
// members of an object that name no field are skipped, or kept in `unknown` when the reader
// keeps them.
template <typename R>
Read<R> read_record(Reader& r, const OJson& v, R record = Schema<R>::blank()) {
    using S = Schema<R>;
    if (v.is_object()) {
        for (const auto& f : S::fields) {
            auto member = v.find(f.name);
            if (member == v.end()) continue;
            r.path.emplace_back(std::string(f.name));
            if (auto ok = f.read(r, *member, record); !ok) return std::unexpected(std::move(ok.error()));
            r.path.pop_back();
        }
        if (r.keep_unknown)
            for (const auto& [key, member] : v.items())
                if (std::none_of(S::fields.begin(), S::fields.end(), [&](const auto& f) { return f.name == key; }))
                    record.unknown[key] = member;
        return record;
    }
    if (v.is_array()) {
        for (std::size_t i = 0; i < v.size(); ++i) {
            r.path.emplace_back(i);
            if (i >= S::fields.size())
                return r.fail(fmt::format("a {} list holds at most {} values", S::name, S::fields.size()));
            if (auto ok = S::fields[i].read(r, v[i], record); !ok) return std::unexpected(std::move(ok.error()));
            r.path.pop_back();
        }
        return record;
    }
    return r.fail(fmt::format("expected a {} record (an object or a list), found {}", S::name, found(v)));
}

// Every field in the table's order, then the members kept from a newer format.
template <typename R>
void write_record(JsonWriter& out, const R& record, bool with_unknown) {
    out.begin_object();
    for (const auto& f : Schema<R>::fields) {
        out.key(f.name);
        f.write(out, record, with_unknown);
    }
    write_unknown(out, record.unknown, with_unknown);
    out.end_object();
}

template <typename R>
Read<R> Nested<R>::read(Reader& r, const OJson& v) {
    return read_record<R>(r, v);
}

template <typename R>
void Nested<R>::write(JsonWriter& out, const R& v, bool with_unknown) {
    write_record(out, v, with_unknown);
}

// A store of a newer format keeps what this version does not know.
bool written_by_newer_version(const OJson& root) {
    const OJson* version = nullptr;
    if (root.is_object() && root.contains("version")) version = &root["version"];
    if (root.is_array() && !root.empty()) version = &root[0];
    return version && version->is_number_unsigned() && version->get<std::uint64_t>() > kQuotaStoreVersion;
}

// --- locating a fault in the text ---------------------------------------------------------

class Scanner {
public:
    Scanner(std::string_view text, std::size_t at) : t_(text), p_(at) {}
    std::size_t at() const { return p_; }
    char peek() const { return p_ < t_.size() ? t_[p_] : '\0'; }
    void advance() { ++p_; }
    void space() {
        while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r')) ++p_;
    }
    // The string token at p_, decoded; p_ moves past it.
    std::string string_token() {
        std::size_t start = p_++;
        while (p_ < t_.size() && t_[p_] != '"') p_ += t_[p_] == '\\' ? 2 : 1;
        ++p_;
        auto decoded = common::parse_json_strict(t_.substr(start, p_ - start));
        return decoded && decoded->is_string() ? decoded->get<std::string>() : std::string();
    }
    void skip_value() {
        char c = peek();
        if (c == '"') {
            string_token();
        } else if (c == '{' || c == '[') {
            char close = c == '{' ? '}' : ']';
            advance();
            space();
            if (peek() == close) {
                advance();
                return;
            }
            for (;;) {
                space();
                if (c == '{') {
                    string_token();
                    space();
                    advance();  // ':'
                    space();
                }
                skip_value();
                space();
                if (peek() == ',') {
                    advance();
                    continue;
                }
                advance();  // the closing bracket
                return;
            }
        } else {
            while (p_ < t_.size() && std::string_view(",]} \t\r\n").find(t_[p_]) == std::string_view::npos) ++p_;
        }
    }

private:
    std::string_view t_;
    std::size_t p_;
};

}  // namespace

std::size_t locate_json_path(std::string_view text, const JsonPath& path) {
    Scanner s(text, 0);
    s.space();
    for (const auto& part : path) {
        const std::size_t value_at = s.at();
        const auto* key = std::get_if<std::string>(&part);
        const char open = key ? '{' : '[';
        if (s.peek() != open) return value_at;
        s.advance();
        bool located = false;
        for (std::size_t index = 0;; ++index) {
            s.space();
            if (s.peek() == '}' || s.peek() == ']' || s.peek() == '\0') break;
            if (key) {
                std::string name = s.string_token();
                s.space();
                s.advance();  // ':'
                s.space();
                if (name == *key) {
                    located = true;
                    break;
                }
            } else if (index == std::get<std::size_t>(part)) {
                located = true;
                break;
            }
            s.skip_value();
            s.space();
            if (s.peek() == ',') s.advance();
        }
        if (!located) return value_at;
    }
    return s.at();
}

std::expected<QuotaStore, std::string> read_quota_store_text(std::string_view text) {
    auto root = common::parse_json_strict(text);
    if (!root) return std::unexpected(root.error().describe());
    Reader r;
    r.keep_unknown = written_by_newer_version(*root);
    auto store = read_record<QuotaStore>(r, *root);
    if (!store) {
        auto [line, column] = common::line_column(text, locate_json_path(text, store.error().path));
        return std::unexpected(fmt::format("{} at line {} column {}", store.error().describe(), line, column));
    }
    return std::move(*store);
}

std::optional<WidgetPrefs> read_widget_prefs_text(std::string_view text, const WidgetPrefs& defaults) {
    auto root = common::parse_json_strict(text);
    if (!root) return std::nullopt;
    Reader r;
    auto prefs = read_record<WidgetPrefs>(r, *root, defaults);
    if (!prefs) return std::nullopt;
    return std::move(*prefs);
}

std::expected<QuotaItem, RecordError> read_quota_item(const OJson& value) {
    Reader r;
    return read_record<QuotaItem>(r, value);
}

std::expected<QuotaWindow, RecordError> read_quota_window(const OJson& value) {
    Reader r;
    return read_record<QuotaWindow>(r, value);
}

std::expected<ResetCardConfig, RecordError> read_reset_card(const OJson& value) {
    Reader r;
    return read_record<ResetCardConfig>(r, value);
}

// --- writing the records ------------------------------------------------------------------

void write_quota_item(JsonWriter& out, const QuotaItem& item, bool with_unknown) {
    write_record(out, item, with_unknown);
}

void write_quota_item_list(JsonWriter& out, std::span<const QuotaItem> items, bool with_unknown) {
    ListOf<Nested<QuotaItem>>::write(out, items, with_unknown);
}

void write_widget_prefs(JsonWriter& out, const WidgetPrefs& prefs, bool with_unknown) {
    write_record(out, prefs, with_unknown);
}

std::string write_quota_store_pretty(const QuotaStore& store) {
    JsonWriter out(true);
    write_record(out, store, true);
    return out.take();
}

std::string write_quota_items_json(std::span<const QuotaItem> items) {
    JsonWriter out(false);
    write_quota_item_list(out, items, false);
    return out.take();
}

}  // namespace mizzlet::ai_quota

#include "ai_quota/record_json.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "ai_quota/json_writer.hpp"
#include "common/json.hpp"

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

template <typename T, typename F>
Read<std::optional<T>> read_optional(const OJson& v, F&& read) {
    if (v.is_null()) return std::optional<T>{};
    auto value = read(v);
    if (!value) return std::unexpected(std::move(value.error()));
    return std::optional<T>{std::move(*value)};
}

// Walks a record given as an object or as a list of its values, calling field(index, value)
// for each field present. Members of an object that name no field are skipped, or kept in
// `unknown` when the reader keeps them.
template <typename F>
std::expected<void, RecordError> read_record(Reader& r, const OJson& v, std::string_view record,
                                             std::span<const std::string_view> names, UnknownMembers& unknown,
                                             F&& field) {
    if (v.is_object()) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            auto member = v.find(names[i]);
            if (member == v.end()) continue;
            r.path.emplace_back(std::string(names[i]));
            if (auto ok = field(i, *member); !ok) return ok;
            r.path.pop_back();
        }
        if (r.keep_unknown)
            for (const auto& [key, member] : v.items())
                if (std::find(names.begin(), names.end(), key) == names.end()) unknown[key] = member;
        return {};
    }
    if (v.is_array()) {
        for (std::size_t i = 0; i < v.size(); ++i) {
            r.path.emplace_back(i);
            if (i >= names.size())
                return r.fail(fmt::format("a {} list holds at most {} values", record, names.size()));
            if (auto ok = field(i, v[i]); !ok) return ok;
            r.path.pop_back();
        }
        return {};
    }
    return r.fail(fmt::format("expected a {} record (an object or a list), found {}", record, found(v)));
}

// Assigns a read value to a field, or passes the fault on.
template <typename T, typename U>
std::expected<void, RecordError> set(T& field, Read<U> value) {
    if (!value) return std::unexpected(std::move(value.error()));
    field = std::move(*value);
    return {};
}

constexpr std::array<std::string_view, 4> kWindowFields = {"label", "remaining_pct", "reset_at_ms", "window_minutes"};

Read<QuotaWindow> read_window(Reader& r, const OJson& v) {
    QuotaWindow w;
    auto ok = read_record(r, v, "QuotaWindow", kWindowFields, w.unknown,
                          [&](std::size_t i, const OJson& m) -> std::expected<void, RecordError> {
                              switch (i) {
                                  case 0: return set(w.label, read_text(r, m));
                                  case 1: return set(w.remaining_pct, read_float(r, m));
                                  case 2: return set(w.reset_at_ms, read_unsigned<std::uint64_t>(r, m));
                                  default: return set(w.window_minutes, read_unsigned<std::uint64_t>(r, m));
                              }
                          });
    if (!ok) return std::unexpected(std::move(ok.error()));
    return w;
}

constexpr std::array<std::string_view, 6> kCardFields = {"enabled",       "label",           "count",
                                                         "expires_at_ms", "cooldown_until_ms", "cooldown_hours"};

Read<ResetCardConfig> read_card(Reader& r, const OJson& v) {
    ResetCardConfig c;
    auto u64 = [&](const OJson& m) { return read_unsigned<std::uint64_t>(r, m); };
    auto ok = read_record(r, v, "ResetCardConfig", kCardFields, c.unknown,
                          [&](std::size_t i, const OJson& m) -> std::expected<void, RecordError> {
                              switch (i) {
                                  case 0: return set(c.enabled, read_flag(r, m));
                                  case 1: return set(c.label, read_text(r, m));
                                  case 2: return set(c.count, read_unsigned<std::uint32_t>(r, m));
                                  case 3: return set(c.expires_at_ms, read_optional<std::uint64_t>(m, u64));
                                  case 4: return set(c.cooldown_until_ms, read_optional<std::uint64_t>(m, u64));
                                  default: return set(c.cooldown_hours, read_unsigned<std::uint32_t>(r, m));
                              }
                          });
    if (!ok) return std::unexpected(std::move(ok.error()));
    return c;
}

constexpr std::array<std::string_view, 29> kItemFields = {
    "id",           "provider",      "account_id",        "account_label",  "is_active",         "name",
    "plan",         "color",         "remaining_pct",     "quota_known",    "cycle",             "window_label",
    "reset_at_ms",  "auto_reset",    "secondary_window",  "reset_card",     "strengths",         "source",
    "used_today_tokens", "used_window_tokens", "used_today_usd", "extra_accounts_count", "last_seen_ms",
    "usage_detail", "expiring_hint", "expiring_at_ms",    "data_origin",    "stale",             "note"};

Read<QuotaItem> read_item(Reader& r, const OJson& v) {
    QuotaItem q;
    auto text = [&](std::string& f, const OJson& m) { return set(f, read_text(r, m)); };
    auto flag = [&](bool& f, const OJson& m) { return set(f, read_flag(r, m)); };
    auto u64 = [&](std::uint64_t& f, const OJson& m) { return set(f, read_unsigned<std::uint64_t>(r, m)); };
    auto ok = read_record(
        r, v, "QuotaItem", kItemFields, q.unknown, [&](std::size_t i, const OJson& m) -> std::expected<void, RecordError> {
            switch (i) {
                case 0: return text(q.id, m);
                case 1: return text(q.provider, m);
                case 2: return text(q.account_id, m);
                case 3: return text(q.account_label, m);
                case 4: return flag(q.is_active, m);
                case 5: return text(q.name, m);
                case 6: return text(q.plan, m);
                case 7: return text(q.color, m);
                case 8: return set(q.remaining_pct, read_float(r, m));
                case 9: return flag(q.quota_known, m);
                case 10: return text(q.cycle, m);
                case 11: return text(q.window_label, m);
                case 12: return u64(q.reset_at_ms, m);
                case 13: return flag(q.auto_reset, m);
                case 14:
                    return set(q.secondary_window,
                               read_optional<QuotaWindow>(m, [&](const OJson& x) { return read_window(r, x); }));
                case 15:
                    return set(q.reset_card,
                               read_optional<ResetCardConfig>(m, [&](const OJson& x) { return read_card(r, x); }));
                case 16: return text(q.strengths, m);
                case 17: return text(q.source, m);
                case 18: return u64(q.used_today_tokens, m);
                case 19: return u64(q.used_window_tokens, m);
                case 20: return set(q.used_today_usd, read_float(r, m));
                case 21: return set(q.extra_accounts_count, read_unsigned<std::uint32_t>(r, m));
                case 22: return u64(q.last_seen_ms, m);
                case 23: return text(q.usage_detail, m);
                case 24: return text(q.expiring_hint, m);
                case 25: return u64(q.expiring_at_ms, m);
                case 26: return text(q.data_origin, m);
                case 27: return flag(q.stale, m);
                default: return text(q.note, m);
            }
        });
    if (!ok) return std::unexpected(std::move(ok.error()));
    return q;
}

constexpr std::array<std::string_view, 7> kWidgetFields = {"auto_open", "always_on_top", "compact", "theme",
                                                           "opacity",   "x",             "y"};

Read<WidgetPrefs> read_widget(Reader& r, const OJson& v) {
    WidgetPrefs w = default_widget_prefs();
    auto f64 = [&](const OJson& m) { return read_float(r, m); };
    auto ok = read_record(r, v, "WidgetPrefs", kWidgetFields, w.unknown,
                          [&](std::size_t i, const OJson& m) -> std::expected<void, RecordError> {
                              switch (i) {
                                  case 0: return set(w.auto_open, read_flag(r, m));
                                  case 1: return set(w.always_on_top, read_flag(r, m));
                                  case 2: return set(w.compact, read_flag(r, m));
                                  case 3: return set(w.theme, read_text(r, m));
                                  case 4: return set(w.opacity, read_unsigned<std::uint8_t>(r, m));
                                  case 5: return set(w.x, read_optional<double>(m, f64));
                                  default: return set(w.y, read_optional<double>(m, f64));
                              }
                          });
    if (!ok) return std::unexpected(std::move(ok.error()));
    return w;
}

template <typename T, typename F>
Read<std::vector<T>> read_list(Reader& r, const OJson& v, F&& read_one) {
    if (!v.is_array()) return r.fail(fmt::format("expected a list, found {}", found(v)));
    std::vector<T> out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        r.path.emplace_back(i);
        auto one = read_one(v[i]);
        if (!one) return std::unexpected(std::move(one.error()));
        out.push_back(std::move(*one));
        r.path.pop_back();
    }
    return out;
}

constexpr std::array<std::string_view, 4> kStoreFields = {"version", "widget", "items", "hidden_ids"};

Read<QuotaStore> read_store(Reader& r, const OJson& v) {
    QuotaStore s;
    auto ok = read_record(
        r, v, "QuotaStore", kStoreFields, s.unknown, [&](std::size_t i, const OJson& m) -> std::expected<void, RecordError> {
            switch (i) {
                case 0: return set(s.version, read_unsigned<std::uint32_t>(r, m));
                case 1: return set(s.widget, read_widget(r, m));
                case 2:
                    return set(s.items, read_list<QuotaItem>(r, m, [&](const OJson& x) { return read_item(r, x); }));
                default:
                    return set(s.hidden_ids,
                               read_list<std::string>(r, m, [&](const OJson& x) { return read_text(r, x); }));
            }
        });
    if (!ok) return std::unexpected(std::move(ok.error()));
    return s;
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

std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t offset) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return {line, column};
}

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
    auto store = read_store(r, *root);
    if (!store) {
        auto [line, column] = line_column(text, locate_json_path(text, store.error().path));
        return std::unexpected(fmt::format("{} at line {} column {}", store.error().describe(), line, column));
    }
    return std::move(*store);
}

std::expected<QuotaItem, RecordError> read_quota_item(const OJson& value) {
    Reader r;
    return read_item(r, value);
}

std::expected<QuotaWindow, RecordError> read_quota_window(const OJson& value) {
    Reader r;
    return read_window(r, value);
}

std::expected<ResetCardConfig, RecordError> read_reset_card(const OJson& value) {
    Reader r;
    return read_card(r, value);
}

// --- writing ------------------------------------------------------------------------------

namespace {

double finite_pct(double v) {
    if (std::isnan(v)) return 0;
    if (std::isinf(v)) return v > 0 ? 100 : 0;
    return v;
}

double finite_money(double v) { return std::isfinite(v) ? v : 0; }

void write_optional_position(JsonWriter& out, const std::optional<double>& v) {
    if (v && std::isfinite(*v)) out.float64(*v);
    else out.null();
}

void write_optional_u64(JsonWriter& out, const std::optional<std::uint64_t>& v) {
    if (v) out.unsigned_integer(*v);
    else out.null();
}

void write_unknown(JsonWriter& out, const UnknownMembers& unknown, bool with_unknown) {
    if (!with_unknown || !unknown.is_object()) return;
    for (const auto& [key, value] : unknown.items()) {
        out.key(key);
        out.value(value);
    }
}

void write_window(JsonWriter& out, const QuotaWindow& w, bool with_unknown) {
    out.begin_object();
    out.key("label");
    out.string(w.label);
    out.key("remaining_pct");
    out.float64(finite_pct(w.remaining_pct));
    out.key("reset_at_ms");
    out.unsigned_integer(w.reset_at_ms);
    out.key("window_minutes");
    out.unsigned_integer(w.window_minutes);
    write_unknown(out, w.unknown, with_unknown);
    out.end_object();
}

void write_card(JsonWriter& out, const ResetCardConfig& c, bool with_unknown) {
    out.begin_object();
    out.key("enabled");
    out.boolean(c.enabled);
    out.key("label");
    out.string(c.label);
    out.key("count");
    out.unsigned_integer(c.count);
    out.key("expires_at_ms");
    write_optional_u64(out, c.expires_at_ms);
    out.key("cooldown_until_ms");
    write_optional_u64(out, c.cooldown_until_ms);
    out.key("cooldown_hours");
    out.unsigned_integer(c.cooldown_hours);
    write_unknown(out, c.unknown, with_unknown);
    out.end_object();
}

}  // namespace

void write_quota_item(JsonWriter& out, const QuotaItem& q, bool with_unknown) {
    auto text = [&](std::string_view k, const std::string& v) {
        out.key(k);
        out.string(v);
    };
    auto flag = [&](std::string_view k, bool v) {
        out.key(k);
        out.boolean(v);
    };
    auto u64 = [&](std::string_view k, std::uint64_t v) {
        out.key(k);
        out.unsigned_integer(v);
    };
    out.begin_object();
    text("id", q.id);
    text("provider", q.provider);
    text("account_id", q.account_id);
    text("account_label", q.account_label);
    flag("is_active", q.is_active);
    text("name", q.name);
    text("plan", q.plan);
    text("color", q.color);
    out.key("remaining_pct");
    out.float64(finite_pct(q.remaining_pct));
    flag("quota_known", q.quota_known);
    text("cycle", q.cycle);
    text("window_label", q.window_label);
    u64("reset_at_ms", q.reset_at_ms);
    flag("auto_reset", q.auto_reset);
    out.key("secondary_window");
    if (q.secondary_window) write_window(out, *q.secondary_window, with_unknown);
    else out.null();
    out.key("reset_card");
    if (q.reset_card) write_card(out, *q.reset_card, with_unknown);
    else out.null();
    text("strengths", q.strengths);
    text("source", q.source);
    u64("used_today_tokens", q.used_today_tokens);
    u64("used_window_tokens", q.used_window_tokens);
    out.key("used_today_usd");
    out.float64(finite_money(q.used_today_usd));
    u64("extra_accounts_count", q.extra_accounts_count);
    u64("last_seen_ms", q.last_seen_ms);
    text("usage_detail", q.usage_detail);
    text("expiring_hint", q.expiring_hint);
    u64("expiring_at_ms", q.expiring_at_ms);
    text("data_origin", q.data_origin);
    flag("stale", q.stale);
    text("note", q.note);
    write_unknown(out, q.unknown, with_unknown);
    out.end_object();
}

void write_quota_item_list(JsonWriter& out, std::span<const QuotaItem> items, bool with_unknown) {
    out.begin_array();
    for (const auto& item : items) write_quota_item(out, item, with_unknown);
    out.end_array();
}

void write_widget_prefs(JsonWriter& out, const WidgetPrefs& w, bool with_unknown) {
    out.begin_object();
    out.key("auto_open");
    out.boolean(w.auto_open);
    out.key("always_on_top");
    out.boolean(w.always_on_top);
    out.key("compact");
    out.boolean(w.compact);
    out.key("theme");
    out.string(w.theme);
    out.key("opacity");
    out.unsigned_integer(w.opacity);
    out.key("x");
    write_optional_position(out, w.x);
    out.key("y");
    write_optional_position(out, w.y);
    write_unknown(out, w.unknown, with_unknown);
    out.end_object();
}

std::string write_quota_store_pretty(const QuotaStore& store) {
    JsonWriter out(true);
    out.begin_object();
    out.key("version");
    out.unsigned_integer(store.version);
    out.key("widget");
    write_widget_prefs(out, store.widget, true);
    out.key("items");
    write_quota_item_list(out, store.items, true);
    out.key("hidden_ids");
    out.begin_array();
    for (const auto& id : store.hidden_ids) out.string(id);
    out.end_array();
    write_unknown(out, store.unknown, true);
    out.end_object();
    return out.take();
}

std::string write_quota_items_json(std::span<const QuotaItem> items) {
    JsonWriter out(false);
    write_quota_item_list(out, items, false);
    return out.take();
}

}  // namespace mizzlet::ai_quota

// A small JSON writer for the quota records: keys in the order they are written, the pretty
// form of the store file (two spaces per level) or the compact form of command results, and
// floats in their shortest round-trip form (100 -> 100.0, 1e16, 1.5e-7).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mizzlet::ai_quota {

// The shortest text that reads back as `value`: plain notation with at least one digit after
// the point while the value has at most 16 digits before it and a magnitude of at least 1e-5,
// exponent form otherwise. Not finite: "null".
std::string format_json_float(double value);

class JsonWriter {
public:
    explicit JsonWriter(bool pretty) : pretty_(pretty) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);

    // Each byte of invalid UTF-8 becomes U+FFFD: a record must always read back.
    void string(std::string_view text);
    void unsigned_integer(std::uint64_t value);
    void float64(double value);
    void boolean(bool value);
    void null();
    // Any value, as read (used for members kept from a newer format).
    void value(const nlohmann::json& value);

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void before_value();
    void quoted(std::string_view text);
    void open(char bracket);
    void close(char bracket);

    bool pretty_;
    std::string out_;
    struct Level {
        bool has_members = false;
    };
    std::vector<Level> levels_;
    bool after_key_ = false;
};

}  // namespace mizzlet::ai_quota

// The outline the token readers of JSONL logs share (Claude Code, Codex): a log parsed once
// into keyed usage lines, and a reading folded from the parsed logs. What a line holds and how
// lines make turns stays with each reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "ai_monitor/usage/json_line.hpp"
#include "ai_monitor/usage/log_helpers.hpp"
#include "ai_monitor/usage/parsed_log_cache.hpp"
#include "ai_monitor/usage/token_usage.hpp"

namespace mizzlet::ai_monitor {

// Reads a log's lines in file order into a File (a ParsedLines and what else it derives from
// them), going on from `previous` (the same log parsed before) when the log was only appended to
// since, else from its start. A line that `may_hold` lets through (a plain text search, which
// may ask what the file holds so far) and that is a JSON object goes to `read(json, line_index,
// file)`, which keeps in `file` what it finds. The log is read to its end, in slices of `slice`
// bytes, after each of which `progress` (if any) is handed what has been read so far. A File
// that derives more from its lines in order keeps a copy of that as of its last whole line
// (`settle()`, after each) and goes back to it (`unsettle()`) where the grown log is read on,
// since the lines of an unfinished last line are read again.
template <typename File, typename Read>
File parse_log_lines(const std::filesystem::path& path, const File* previous, std::uint64_t slice,
                     bool (*may_hold)(std::string_view, const File&), const Read& read,
                     const ParseProgress<File>& progress) {
    File file;
    if (previous != nullptr && log_position_holds(path, previous->read_to)) {
        file = *previous;                   // shares what it read: the copy costs what is read on
        file.lines.truncate(file.settled);  // an unfinished last line is read again
        if constexpr (requires { file.unsettle(); }) file.unsettle();
    }
    JsonLine json;
    auto on_line = [&](std::size_t index, std::string_view raw, bool whole) {
        if (may_hold(raw, file) && json.parse(raw) && json.is_object(json.root())) read(json, index, file);
        if (whole) {
            file.settled = file.lines.size();
            if constexpr (requires { file.settle(); }) file.settle();
        }
    };
    for (bool more = true; more;) {
        read_log_lines_from(path, file.read_to, slice, on_line, more);
        if (more && progress) progress(file);
    }
    file.lines.shrink_to_fit();
    return file;
}

// The same for a KeyedUsageFile: `read(json, keys, line_index, file)` returns the line to keep,
// if any; a kept line's time, unless `read` set one, is its "timestamp" (0 when missing or
// unreadable).
template <typename File, typename Read>
File parse_usage_lines(const std::filesystem::path& path, const File* previous, std::uint64_t slice,
                       bool (*may_hold)(std::string_view, const File&), const Read& read,
                       const ParseProgress<File>& progress) {
    std::optional<RequestKeys> keys;  // made once the file holds what it goes on from
    File file = parse_log_lines<File>(
        path, previous, slice, may_hold,
        [&](const JsonLine& json, std::size_t index, File& into) {
            if (!keys) keys.emplace(into.keys, into.key_index, path);
            auto line = read(json, *keys, index, into);
            if (!line) return;
            if (line->time_ms == 0)
                if (auto stamp = json.text(json.root(), "timestamp"))
                    line->time_ms = parse_iso8601_ms(*stamp).value_or(0);
            into.lines.push_back(*line);
        },
        progress);
    file.keys.shrink_to_fit();
    return file;
}

// Adds one turn to a reading: the turn itself (where the reading lists them) and its tokens to
// the tool's totals.
inline void count_turn(ToolUsageReading& reading, const TokenTurn& turn, std::uint64_t input, std::uint64_t cache) {
    if (reading.list_turns) reading.turns.push_back(turn);
    reading.usage.turns = saturating_add(reading.usage.turns, 1);
    reading.usage.input_tokens = saturating_add(reading.usage.input_tokens, input);
    reading.usage.cache_tokens = saturating_add(reading.usage.cache_tokens, cache);
    reading.usage.output_tokens = saturating_add(reading.usage.output_tokens, turn.output_tokens);
    reading.usage.total_tokens = saturating_add(reading.usage.total_tokens, turn.total_tokens);
}

// The tool's reading over `files`: `count_turns(reading, loaded)` adds the turns of the parsed
// logs, given in the order of `files`, through count_turn.
template <typename Parsed, typename CountTurns>
ToolUsageReading read_usage_files(ParsedLogCache<Parsed>& cache, std::span<const std::filesystem::path> files,
                                  const UsageWindow& window, std::string_view id, std::string_view name,
                                  const CountTurns& count_turns) {
    return cache.read(files, window, [&](const typename ParsedLogCache<Parsed>::Loaded& loaded) {
        ToolUsageReading reading;
        reading.usage.id = id;
        reading.usage.name = name;
        reading.list_turns = window.list_turns;
        count_turns(reading, loaded);
        return reading;
    });
}

// The same over the tool's "jsonl" logs below `folders` (down to `depth` levels) modified at or
// after the window's start, each log once however many paths lead to it.
template <typename Parsed, typename CountTurns>
ToolUsageReading read_usage_logs(ParsedLogCache<Parsed>& cache, std::span<const std::filesystem::path> folders,
                                 std::size_t depth, const UsageWindow& window, std::string_view id,
                                 std::string_view name, const CountTurns& count_turns) {
    const auto files = recent_jsonl_files(folders, depth, window.since_ms);
    return read_usage_files(cache, files, window, id, name, count_turns);
}

}  // namespace mizzlet::ai_monitor

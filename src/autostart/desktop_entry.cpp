#include "autostart/desktop_entry.hpp"

#include <system_error>

#include "common/files.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"

namespace mizzlet::autostart {

namespace {

constexpr std::size_t kMaxEntryBytes = 64 * 1024;

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The string-value escapes (\s \n \t \r \\), applied before the Exec quoting rules.
common::Result<std::string> unescape_string(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        if (++i == value.size()) return std::unexpected("a backslash ends the value");
        switch (value[i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            // Unknown escapes are left for the Exec rules, which give "\"" and the like meaning.
            default: out += '\\', out += value[i]; break;
        }
    }
    return out;
}

}  // namespace

common::Result<std::filesystem::path> autostart_entry_path() {
    auto base = common::base_folders();
    if (!base) return std::unexpected("找不到用户配置目录（HOME 未设置）");
    return common::autostart_dir(*base) / kEntryFileName;
}

common::Result<std::string> quote_exec_argument(std::string_view argument) {
    if (!common::is_valid_utf8(argument)) return std::unexpected("程序路径不是有效的 UTF-8 文本");
    std::string out = "\"";
    for (char c : argument) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return std::unexpected("程序路径含有控制字符");
        switch (c) {
            // Quoting rule, then the string rule doubles every backslash once more.
            case '"': out += "\\\\\""; break;
            case '`': out += "\\\\`"; break;
            case '$': out += "\\\\$"; break;
            case '\\': out += "\\\\\\\\"; break;
            case '%': out += "%%"; break;
            default: out += c; break;
        }
    }
    return out + "\"";
}

common::Result<std::vector<std::string>> parse_exec_line(std::string_view value) {
    auto text = unescape_string(value);
    if (!text) return std::unexpected(text.error());
    std::vector<std::string> args;
    std::string current;
    bool in_argument = false;
    bool quoted = false;
    const std::string& s = *text;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '%') {
            if (i + 1 < s.size() && s[i + 1] == '%') {
                current += '%', in_argument = true, ++i;
                continue;
            }
            return std::unexpected("Exec 含有字段代码");
        }
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\') {
                if (i + 1 == s.size()) return std::unexpected("Exec 的引号未闭合");
                const char next = s[++i];
                if (next != '"' && next != '`' && next != '$' && next != '\\')
                    return std::unexpected("Exec 的引号内有无效的转义");
                current += next;
            } else {
                current += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            if (in_argument) args.push_back(std::move(current)), current.clear(), in_argument = false;
            continue;
        }
        if (c == '"') {
            quoted = in_argument = true;
            continue;
        }
        current += c;
        in_argument = true;
    }
    if (quoted) return std::unexpected("Exec 的引号未闭合");
    if (in_argument) args.push_back(std::move(current));
    if (args.empty()) return std::unexpected("Exec 为空");
    return args;
}

common::Result<std::string> autostart_entry_text(const std::filesystem::path& executable, std::string_view name) {
    auto program = quote_exec_argument(executable.native());
    if (!program) return std::unexpected(program.error());
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Version=1.0\n";
    text += "Name=" + std::string(name) + "\n";
    text += "Comment=登录后在桌角静默启动\n";
    text += "Exec=" + *program + " " + kAutostartArgument + "\n";
    // Once the program is gone (the package removed, the folder deleted), desktops skip the
    // entry instead of failing to start it at every login. A plain string value: only the
    // backslash is escaped (the quoting above refused what else could not be written).
    std::string try_exec;
    for (char c : executable.native()) {
        if (c == '\\') try_exec += '\\';
        try_exec += c;
    }
    text += "TryExec=" + try_exec + "\n";
    text += "Terminal=false\n";
    text += "NoDisplay=true\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    return text;
}

common::Result<EntryReading> read_autostart_entry(const std::filesystem::path& path) {
    EntryReading reading;
    auto text = common::read_file(path, kMaxEntryBytes);
    if (!text) {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec) && !ec) return reading;  // missing, or a dangling link
        return std::unexpected("无法读取开机自启动项: " + text.error());
    }
    reading.present = true;
    std::string_view rest = *text;
    bool in_entry = false;
    bool seen_group = false;
    bool hidden = false;
    bool disabled = false;
    while (!rest.empty()) {
        auto eol = rest.find('\n');
        std::string_view line = trim_blanks(rest.substr(0, eol));
        rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            if (line.back() != ']') return std::unexpected("开机自启动项格式无效");
            // The first group of a desktop file is its [Desktop Entry].
            in_entry = !seen_group && line == "[Desktop Entry]";
            if (!seen_group && !in_entry) return std::unexpected("开机自启动项不是桌面项文件");
            seen_group = true;
            continue;
        }
        if (!seen_group) return std::unexpected("开机自启动项不是桌面项文件");
        auto eq = line.find('=');
        if (eq == std::string_view::npos) return std::unexpected("开机自启动项格式无效");
        if (!in_entry) continue;
        std::string_view key = trim_blanks(line.substr(0, eq));
        std::string_view value = trim_blanks(line.substr(eq + 1));
        if (key == "Hidden") hidden = value == "true";
        else if (key == "X-GNOME-Autostart-enabled") disabled = value == "false";
        else if (key == "Exec")
            if (auto args = parse_exec_line(value)) reading.arguments = std::move(*args);
    }
    if (!seen_group) return std::unexpected("开机自启动项不是桌面项文件");
    reading.switched_on = !hidden && !disabled;
    return reading;
}

common::Result<void> write_autostart_entry(const std::filesystem::path& path, const std::filesystem::path& executable,
                                           std::string_view name) {
    auto text = autostart_entry_text(executable, name);
    if (!text) return std::unexpected(text.error());
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected("无法创建自启动目录: " + ec.message());
    return common::write_file_replacing(path, *text);
}

common::Result<void> remove_autostart_entry(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) return std::unexpected("无法删除开机自启动项: " + ec.message());
    return {};
}

}  // namespace mizzlet::autostart

#include "cursor/scheme.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/files.hpp"
#include "common/json.hpp"

namespace mizzlet::cursor {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::RegAccess;
using platform::RegType;
using platform::RegValue;

namespace {

std::string lower_ascii_backslashes(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '/') c = '\\';
    }
    return out;
}

std::string_view trim_ascii(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// The role backup as a mapping; anything but an object of texts is no backup at all.
std::map<std::string, std::string> read_role_backup(const fs::path& path) {
    auto text = common::read_file(path, 1 << 20);
    if (!text) return {};
    auto parsed = common::parse_json_strict(*text);
    if (!parsed || !parsed->is_object()) return {};
    std::map<std::string, std::string> out;
    for (const auto& [name, value] : parsed->items()) {
        if (!value.is_string()) return {};
        out[name] = value.get<std::string>();
    }
    return out;
}

std::string text_or_empty(const std::map<std::string, std::string>& mapping, std::string_view name) {
    auto it = mapping.find(std::string(name));
    return it == mapping.end() ? std::string() : it->second;
}

json optional_u32(const std::optional<std::uint32_t>& value) { return value ? json(*value) : json(nullptr); }

}  // namespace

bool is_cursor_role_name(std::string_view value_name) {
    return std::any_of(WINDOWS_CURSOR_ROLES.begin(), WINDOWS_CURSOR_ROLES.end(),
                       [&](const CursorRole& role) { return role.value_name == value_name; });
}

std::optional<std::string> read_reg_string(const platform::RegistryStore& store, const platform::RegKey& key,
                                           std::string_view name) {
    auto value = store.query(key, name);
    if (!value || value->type == RegType::Dword || value->text.empty()) return std::nullopt;
    // The data ends at its first NUL, as the system's text does.
    return value->text.substr(0, value->text.find('\0'));
}

std::optional<std::uint32_t> read_reg_dword(const platform::RegistryStore& store, const platform::RegKey& key,
                                            std::string_view name) {
    auto value = store.query(key, name);
    if (!value || value->type != RegType::Dword) return std::nullopt;
    return value->dword;
}

common::Result<void> write_reg_string(platform::RegistryStore& store, const platform::RegKey& key, std::string_view name,
                                      std::string text, RegType type) {
    auto done = store.set(key, name, RegValue{type, std::move(text), 0});
    if (!done) return std::unexpected(fmt::format("写入注册表 {} 失败: {}", name, done.error()));
    return {};
}

common::Result<void> write_reg_dword(platform::RegistryStore& store, const platform::RegKey& key, std::string_view name,
                                     std::uint32_t value) {
    auto done = store.set(key, name, RegValue::dword_value(value));
    if (!done) return std::unexpected(fmt::format("写入注册表 DWORD {} 失败: {}", name, done.error()));
    return {};
}

common::Result<void> write_cursor_scheme(CursorServices& services, const std::string& name,
                                         const std::vector<CursorSchemeEntry>& entries, std::uint32_t size) {
    auto& store = *services.registry;
    auto key = store.open(platform::kCursorsKey, RegAccess::Write);
    if (!key) return std::unexpected(fmt::format("无法写入 Windows 指针注册表: {}", key.error()));
    (void)write_reg_string(store, *key, "", name, RegType::Sz);
    (void)write_reg_dword(store, *key, "Scheme Source", 1);
    (void)write_reg_dword(store, *key, "CursorBaseSize", size);
    for (const CursorSchemeEntry& entry : entries)
        if (auto done = write_reg_string(store, *key, entry.win_key, entry.path, RegType::ExpandSz); !done) return done;

    if (auto schemes = store.open(platform::kCursorSchemesKey, RegAccess::Write)) {
        std::string joined;
        for (std::size_t i = 0; i < WINDOWS_CURSOR_ROLES.size(); ++i) {
            if (i) joined += ',';
            auto first = std::find_if(entries.begin(), entries.end(), [&](const CursorSchemeEntry& e) {
                return e.win_key == WINDOWS_CURSOR_ROLES[i].value_name;
            });
            if (first != entries.end()) joined += first->path;
        }
        (void)write_reg_string(store, *schemes, name, std::move(joined), RegType::Sz);
    }
    set_accessibility_cursor_size(services, (size - 8) >> 4);
    return {};
}

void set_accessibility_cursor_size(CursorServices& services, std::optional<std::uint32_t> step) {
    auto& store = *services.registry;
    auto key = store.open(platform::kAccessibilityKey, RegAccess::Write);
    if (!key) return;
    if (step) (void)store.set(*key, "CursorSize", RegValue::dword_value(*step));
    else (void)store.remove(*key, "CursorSize");
}

common::Result<void> set_cursor_size_spi(CursorServices& services, std::uint32_t size) {
    return services.system->set_cursor_size(size);
}

common::Result<void> refresh_system_cursors(CursorServices& services) {
    auto done = services.system->reload_cursors();
    if (!done) done = services.system->reload_cursors();
    if (!done) return std::unexpected(fmt::format("刷新 Windows 系统指针失败: {}", done.error()));
    return {};
}

std::optional<CurrentArrow> read_current_arrow(CursorServices& services) {
    auto& store = *services.registry;
    auto key = store.open(platform::kCursorsKey, RegAccess::Read);
    if (!key) return std::nullopt;
    return CurrentArrow{read_reg_string(store, *key, "Arrow").value_or(""), read_reg_dword(store, *key, "CursorBaseSize")};
}

bool is_default_arrow_path(std::string_view path) {
    const std::string_view trimmed = trim_ascii(path);
    if (trimmed.empty()) return true;
    const std::string p = lower_ascii_backslashes(trimmed);
    if (p.find("mizzlet") != std::string::npos) return false;
    if (p.find("%systemroot%\\cursors\\") != std::string::npos || p.find("\\windows\\cursors\\") != std::string::npos)
        return true;
    for (std::string_view end : {"\\aero_arrow.cur", "\\aero_arrow_l.cur", "\\aero_arrow_xl.cur"})
        if (p.ends_with(end)) return true;
    return false;
}

std::string write_role_backup_json(const std::optional<std::string>& scheme_name,
                                   const std::vector<std::pair<std::string, std::string>>& roles) {
    json out = json::object();  // a sorted map: the keys come out in byte order
    if (scheme_name) out[""] = *scheme_name;
    for (const auto& [name, text] : roles) out[name] = text;
    return out.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::string write_meta_backup_json(const WinCursorMetaBackup& meta) {
    nlohmann::ordered_json out;
    out["cursorBaseSize"] = optional_u32(meta.cursor_base_size);
    out["schemeSource"] = optional_u32(meta.scheme_source);
    out["accessibilityCursorSize"] = optional_u32(meta.accessibility_cursor_size);
    return out.dump(2);
}

std::optional<WinCursorMetaBackup> read_meta_backup_json(std::string_view text) {
    auto parsed = common::parse_json_strict(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    WinCursorMetaBackup meta;
    for (auto [key, out] : {std::pair{"cursorBaseSize", &meta.cursor_base_size}, std::pair{"schemeSource", &meta.scheme_source},
                            std::pair{"accessibilityCursorSize", &meta.accessibility_cursor_size}}) {
        auto it = parsed->find(key);
        if (it == parsed->end() || it->is_null()) continue;
        if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 0xFFFFFFFFu) return std::nullopt;
        *out = static_cast<std::uint32_t>(it->get<std::uint64_t>());
    }
    return meta;
}

common::Result<void> backup_cursor_scheme(const shell::App& app, CursorServices& services) {
    auto roles_path = cursor_backup_path(app);
    if (!roles_path) return std::unexpected(roles_path.error());
    auto meta_path = cursor_meta_backup_path(app);
    if (!meta_path) return std::unexpected(meta_path.error());
    std::error_code ec;
    const bool have_roles = fs::exists(*roles_path, ec);
    const bool have_meta = fs::exists(*meta_path, ec);
    if (have_roles && have_meta) return {};

    auto& store = *services.registry;
    auto key = store.open(platform::kCursorsKey, RegAccess::Read);
    if (!key) return std::unexpected(fmt::format("无法读取 Windows 指针注册表: {}", key.error()));
    // Losing the user's scheme is worse than not installing a pack: a backup that cannot be
    // kept stops the installation before the scheme is touched.
    auto keep = [&services](const fs::path& path, const std::string& text) -> common::Result<void> {
        auto written = services.write_file(path, text);
        if (!written) return std::unexpected(fmt::format("无法写入指针备份 {}: {}", path.filename().string(), written.error()));
        return {};
    };
    if (!have_roles) {
        std::vector<std::pair<std::string, std::string>> roles;
        for (const CursorRole& role : WINDOWS_CURSOR_ROLES)
            roles.emplace_back(role.value_name, read_reg_string(store, *key, role.value_name).value_or(""));
        auto name = store.query(*key, "");
        std::optional<std::string> scheme_name;
        if (name && name->type != RegType::Dword) scheme_name = name->text.substr(0, name->text.find('\0'));
        if (auto done = keep(*roles_path, write_role_backup_json(scheme_name, roles)); !done) return done;
    }
    if (!have_meta) {
        WinCursorMetaBackup meta;
        meta.cursor_base_size = read_reg_dword(store, *key, "CursorBaseSize");
        meta.scheme_source = read_reg_dword(store, *key, "Scheme Source");
        if (auto access = store.open(platform::kAccessibilityKey, RegAccess::Read))
            meta.accessibility_cursor_size = read_reg_dword(store, *access, "CursorSize");
        if (auto done = keep(*meta_path, write_meta_backup_json(meta)); !done) return done;
    }
    return {};
}

common::Result<CursorThemeStatus> restore_cursor_scheme(shell::App& app, CursorServices& services) {
    services.suppress_guard();
    auto roles_path = cursor_backup_path(app);
    if (!roles_path) return std::unexpected(roles_path.error());
    auto meta_path = cursor_meta_backup_path(app);
    if (!meta_path) return std::unexpected(meta_path.error());

    const auto roles = read_role_backup(*roles_path);
    std::optional<WinCursorMetaBackup> meta;
    if (auto text = common::read_file(*meta_path, 1 << 20)) meta = read_meta_backup_json(*text);
    const std::uint32_t size =
        meta && meta->cursor_base_size ? std::clamp<std::uint32_t>(*meta->cursor_base_size, 32, 144) : 32;

    auto& store = *services.registry;
    {
        auto key = store.open(platform::kCursorsKey, RegAccess::Write);
        if (!key) return std::unexpected(fmt::format("无法恢复 Windows 指针注册表: {}", key.error()));
        (void)write_reg_string(store, *key, "", text_or_empty(roles, ""), RegType::Sz);
        if (meta && meta->scheme_source) (void)write_reg_dword(store, *key, "Scheme Source", *meta->scheme_source);
        (void)write_reg_dword(store, *key, "CursorBaseSize", size);
        for (const CursorRole& role : WINDOWS_CURSOR_ROLES)
            (void)write_reg_string(store, *key, role.value_name, text_or_empty(roles, role.value_name), RegType::ExpandSz);
    }
    // Without a backup there is nothing to say what the user had: their size stays as it is,
    // so a second restore cannot lose it.
    if (meta) set_accessibility_cursor_size(services, meta->accessibility_cursor_size);
    (void)set_cursor_size_spi(services, size);
    if (auto refreshed = refresh_system_cursors(services); !refreshed) return std::unexpected(refreshed.error());
    services.suppress_guard();

    std::error_code ec;
    fs::remove(*roles_path, ec);
    fs::remove(*meta_path, ec);
    if (auto dir = resolve_app_data_dir(app)) prune_cursor_packs(*dir / kPacksFolderName, std::nullopt);
    save_cursor_state(app, PersistedCursorState{});
    CursorThemeStatus status = read_cursor_theme_status(app);
    emit_cursor_theme_changed(app, status);
    return status;
}

}  // namespace mizzlet::cursor

// Imports from outside the program: a pet or theme file the user picks, and the clipboard's
// text (a share code). Neither looks at what it hands over: the pet page decides whether the
// text is a pet blueprint, a theme or a share code.
//   pick_import_file     GTK's file chooser (a portal where the desktop offers one); the chosen
//                        file is read on the blocking pool. {"name","content"}, or null when
//                        the user cancels.
//   read_clipboard_text  the CLIPBOARD selection's text, unchanged; "" when it holds none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "shell/command_table.hpp"

namespace mizzlet::app {

// Exactly this many bytes are still accepted.
inline constexpr std::uintmax_t kImportFileMaxBytes = 2 * 1024 * 1024;

inline constexpr char kImportPickerTitle[] = "选择 Mizzlet 角色或主题文件";
inline constexpr char kImportFilterName[] = "Mizzlet 角色与主题 (*.json;*.mizzlet)";
inline constexpr char kAllFilesFilterName[] = "所有文件 (*.*)";

struct ImportedFile {
    std::string name;     // the last path component, valid UTF-8
    std::string content;  // the file's text as it stands, a byte-order mark included
};

// {"name", "content"} in that order.
nlohmann::ordered_json imported_file_json(const ImportedFile& file);

// Reads a chosen file, following links. Its size decides before any byte is read, so a huge
// or endless file costs nothing:
//   "无法读取文件信息: {cause}"  no such path, or it cannot be examined
//   "请选择有效的角色或主题文件"  a folder, pipe, device or anything else that is no plain file
//   "文件过大（上限 2 MB），请确认是有效的 Mizzlet 蓝图或主题文件"  above kImportFileMaxBytes
//   "无法读取文件内容: {cause}"  unreadable, or not UTF-8 text (a UTF-16 file, say)
common::Result<ImportedFile> read_import_file(const std::filesystem::path& path);

// The picker's name patterns, blind to letter case: "*.json" -> "*.[jJ][sS][oO][nN]" (GTK 3's
// patterns are case-sensitive, and a portal takes no custom filter).
std::string case_blind_pattern(std::string_view pattern);

// pick_import_file and read_clipboard_text, both tasks: the dialog and the clipboard owner are
// waited for on a worker while the main loop runs on.
std::vector<shell::CommandEntry> import_commands();

}  // namespace mizzlet::app

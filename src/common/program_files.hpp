// Where the program's own files lie. A build tree (or an unpacked release archive) keeps the
// desktop module beside the executable; an installed tree keeps it in the program's private
// library folder, <prefix>/lib/mizzlet, which the build names relative to the executable's
// folder so that a staged (DESTDIR) or moved installation finds it too.
#pragma once

#include <filesystem>

namespace mizzlet::common {

inline constexpr char kDesktopModuleName[] = "libmizzlet-desktop.so";

// The private library folder relative to the installed executable's folder ("../lib/mizzlet").
std::filesystem::path installed_module_dir();

// The desktop module of `executable`: the one beside it when there is one, else the installed
// one when that exists, else the path beside it (which a load then reports as missing).
std::filesystem::path desktop_module_path(const std::filesystem::path& executable);

// The folder of the modules WebKit loads into the web processes of `executable`: beside its
// desktop module.
std::filesystem::path web_process_module_dir(const std::filesystem::path& executable);

}  // namespace mizzlet::common

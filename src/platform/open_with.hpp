// The environment of what this program starts, and opening a link or a folder with the user's
// default application.
#pragma once

#include <string>
#include <vector>

#include "common/result.hpp"

namespace mizzlet::platform {

// Sets a variable in this process's environment for the processes WebKit starts for it, unless
// the user set it: programs opened for the user, and this program started again, are given
// the environment without it.
void set_for_web_processes_only(const char* name, const char* value);
std::vector<std::string> variables_for_web_processes_only();

// Opens `uri` with the application the desktop has for it, without waiting for it; the
// error is GIO's when none could be started.
common::Result<void> open_with_default_application(const std::string& uri);

}  // namespace mizzlet::platform

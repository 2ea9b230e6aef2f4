// Geometry and monitor records of the shell, in the units the window system reports.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.hpp"

namespace mizzlet::shell {

template <typename T>
using Result = common::Result<T>;

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
};

struct LogicalSize {
    double width = 0;
    double height = 0;
};

// Physical pixels throughout; a monitor without a known work area reports its full rectangle.
struct Monitor {
    std::string name;
    PhysicalPosition position;
    PhysicalSize size;
    PhysicalPosition work_area_position;
    PhysicalSize work_area_size;
    double scale_factor = 1.0;
};

// Focused and FocusLost: the window gained or lost the keyboard focus. PageGone: the window's
// page is gone (its web process ended) or about to go (another load started); what it listened
// for, a later page listens for anew.
enum class WindowEvent { Moved, Resized, ScaleFactorChanged, Destroyed, Focused, FocusLost, PageGone };

}  // namespace mizzlet::shell

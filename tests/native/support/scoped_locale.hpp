// Switches the C library's locale for the life of the guard, as desktop mode's GTK start-up
// does, and puts the earlier one back.
#pragma once

#include <clocale>
#include <string>

namespace mizzlet::test_support {

// A locale whose decimal separator is a comma (Debian's locales-all has it).
inline constexpr char kCommaLocale[] = "de_DE.UTF-8";

class ScopedLocale {
public:
    explicit ScopedLocale(const char* name) : saved_(std::setlocale(LC_ALL, nullptr)) {
        active_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    // False when the locale is not installed: nothing changed.
    bool active() const { return active_; }

private:
    std::string saved_;
    bool active_ = false;
};

}  // namespace mizzlet::test_support

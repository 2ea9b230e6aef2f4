// What a test program syncs to disk: this header defines the program's fsync, which passes
// every call on to the C library's and, while a FsyncWatch lives, first tells it the path
// behind the descriptor. Include it in one source file of a test program only.
#pragma once

#include <dlfcn.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace mizzlet::test_support {

inline std::function<void(const std::filesystem::path&)>* fsync_listener = nullptr;

// Hears every fsync of the program while it lives (one watch at a time, from one thread).
class FsyncWatch {
public:
    explicit FsyncWatch(std::function<void(const std::filesystem::path&)> heard) : heard_(std::move(heard)) {
        fsync_listener = &heard_;
    }
    ~FsyncWatch() { fsync_listener = nullptr; }
    FsyncWatch(const FsyncWatch&) = delete;
    FsyncWatch& operator=(const FsyncWatch&) = delete;

private:
    std::function<void(const std::filesystem::path&)> heard_;
};

}  // namespace mizzlet::test_support

extern "C" int fsync(int fd) {
    using Real = int (*)(int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fsync"));
    if (auto* heard = mizzlet::test_support::fsync_listener) {
        std::error_code ec;
        (*heard)(std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec));
    }
    return real(fd);
}

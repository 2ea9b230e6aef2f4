// A file the program cannot read, also where the tests run as root: the superuser reads any file
// whatever its mode, through two capabilities this takes from the calling thread's effective
// set while it lives (threads started meanwhile start without them too). They stay permitted,
// so the destructor gives them back.
#pragma once

#include <cstdint>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace mizzlet::test_support {

class WithoutFileOverride {
public:
    WithoutFileOverride() {
        if (get(data_)) {
            __user_cap_data_struct less[2] = {data_[0], data_[1]};
            less[0].effective &= ~(bit(CAP_DAC_OVERRIDE) | bit(CAP_DAC_READ_SEARCH));
            dropped_ = set(less);
        }
    }
    ~WithoutFileOverride() {
        if (dropped_) (void)set(data_);
    }
    WithoutFileOverride(const WithoutFileOverride&) = delete;
    WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;

private:
    static std::uint32_t bit(int cap) { return std::uint32_t(1) << cap; }
    static bool get(__user_cap_data_struct* data) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capget, &header, data) == 0;
    }
    static bool set(__user_cap_data_struct* data) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capset, &header, data) == 0;
    }
    __user_cap_data_struct data_[2] = {};
    bool dropped_ = false;
};

}  // namespace mizzlet::test_support

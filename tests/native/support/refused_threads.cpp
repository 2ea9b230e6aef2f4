#include "support/refused_threads.hpp"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<int> refusals{0};

}  // namespace

namespace mizzlet::test_support {

void refuse_threads(int count) { refusals = count; }

int threads_still_refused() { return refusals.load(); }

}  // namespace mizzlet::test_support

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    for (int left = refusals.load(); left > 0;)
        if (refusals.compare_exchange_weak(left, left - 1)) return EAGAIN;
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    return next(thread, attr, start, arg);
}

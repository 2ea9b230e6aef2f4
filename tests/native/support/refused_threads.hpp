// Threads refused as under a limit on threads or processes (pthread_create failing with EAGAIN,
// so std::thread throws): this file's pthread_create stands in for the C library's in the test
// program that links refused_threads.cpp.
#pragma once

namespace mizzlet::test_support {

// The next `count` threads the process asks for are refused.
void refuse_threads(int count);
// How many of those are still to be refused.
int threads_still_refused();

}  // namespace mizzlet::test_support

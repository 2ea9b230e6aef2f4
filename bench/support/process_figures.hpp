// What the bench tools read of their own process and write into the logs they make: a line of
// /proc/self (bytes read, threads), the processor time used so far, and a log line's time.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

// A line of /proc/self/status or /proc/self/io, as a number.
inline std::uint64_t proc_self(const char* file, const char* key) {
    std::FILE* f = std::fopen(file, "r");
    if (f == nullptr) return 0;
    char line[256];
    std::uint64_t value = 0;
    const std::size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, key, length) == 0) value = std::strtoull(line + length, nullptr, 10);
    std::fclose(f);
    return value;
}

// User and system time of every thread so far, in milliseconds.
inline double cpu_ms() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// "2026-12-17T09:30:00.250Z", as the tools write their lines' times.
inline std::string iso(std::uint64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03uZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, unsigned(ms % 1000));
    return text;
}

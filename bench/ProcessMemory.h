#pragma once
// The process's memory as the kernel counts it, for the benchmarks.

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

// A value of /proc/self/status in KiB ("VmHWM", "VmRSS"); -1 when it is not there.
inline long StatusKiB(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::atol(line.c_str() + key.size());
    return -1;
}

// The most the process's resident memory grew above its size before work() while it ran, in
// bytes. The kernel's peak mark is reset first (clear_refs 5).
inline double PeakGrowth(const std::function<void()>& work)
{
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusKiB("VmRSS");
    work();
    return double(StatusKiB("VmHWM") - before) * 1024.0;
}

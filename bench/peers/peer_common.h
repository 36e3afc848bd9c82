// Shared by the three writer programs of bench/peers.sh: the same document, 1000 A4 pages each
// with twenty path and state operators around one 256x256 RGB PNG image loaded from its file,
// built and written to a sink that only counts; each program prints "seconds bytes pages".
#ifndef KESTIN_BENCH_PEER_COMMON_H
#define KESTIN_BENCH_PEER_COMMON_H

#include <chrono>
#include <cstdio>
#include <string>

#include "../sample_png.h"

namespace peer {

constexpr int kPages = 1000;

// The same 256x256 RGB PNG for every writer; removed again by Report.
inline std::string MakePng()
{
    return benchdoc::MakeSamplePng();
}

class Clock {
public:
    Clock() : start_(std::chrono::steady_clock::now()) {}
    double Seconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_;
};

inline int Report(double seconds, long long bytes, const std::string& png)
{
    std::remove(png.c_str());
    std::printf("%.4f %lld %d\n", seconds, bytes, kPages);
    return 0;
}

}  // namespace peer

#endif

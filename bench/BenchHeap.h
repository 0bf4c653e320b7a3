#pragma once

// The two ways to time anything that allocates:
//  - Cold: as a user's first run. Memory freed by one iteration is handed back
//    to the system before the next, so each iteration faults its memory in
//    afresh, as the program does the first time (here a first touch of a page
//    costs tens of microseconds).
//  - Kept: the heap keeps what was freed mapped (no mmap for big blocks, no
//    trimming), so the figure is CPU against CPU, with the faults of the first
//    iteration left out by a warm-up.
// Both report the page faults per iteration beside the time.
#include "util/JsonWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

enum class BenchHeap
{
    Cold = 0,
    Kept = 1,
};

inline const char* benchHeapName(BenchHeap heap)
{
    return heap == BenchHeap::Cold ? "cold" : "kept";
}

// Sets the allocator up for the mode. Cold also gives back what the heap holds now.
inline void useBenchHeap(BenchHeap heap)
{
    if (heap == BenchHeap::Kept) {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, INT_MAX);
    } else {
        mallopt(M_MMAP_MAX, 65536);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        JsonWriter::ReleaseKeptBuffers();
        malloc_trim(0);
    }
}

// Before each timed run: a cold run starts with nothing mapped that a previous
// run freed, nor the big buffers the writer keeps for its next text.
inline void prepareBenchRun(BenchHeap heap)
{
    if (heap == BenchHeap::Cold) {
        JsonWriter::ReleaseKeptBuffers();
        malloc_trim(0);
    }
}

struct BenchUsage
{
    double wallMs = 0;
    double cpuMs = 0; // of every thread of the process: work done on the pool counts
    long faults = 0;  // minor page faults of the process
};

inline BenchUsage benchUsageNow()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    BenchUsage r;
    r.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    r.cpuMs = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
    r.faults = u.ru_minflt;
    return r;
}

inline BenchUsage benchMeasure(const std::function<void()>& work)
{
    const BenchUsage a = benchUsageNow();
    work();
    const BenchUsage b = benchUsageNow();
    return {b.wallMs - a.wallMs, b.cpuMs - a.cpuMs, b.faults - a.faults};
}

inline double benchMedian(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Times `work` once per iteration in the given heap mode (manual time: the wall
// time of the run) and reports the medians of wall time, process CPU time and
// faults. `between` runs untimed after each run (dropping what the run made).
inline void benchHeapRuns(benchmark::State& state, BenchHeap heap, const std::function<void()>& work,
                          const std::function<void()>& between = {})
{
    useBenchHeap(heap);
    if (heap == BenchHeap::Kept) {
        work();
        if (between)
            between();
    }
    std::vector<double> wall;
    std::vector<double> cpu;
    std::vector<double> faults;
    for (auto _ : state) {
        prepareBenchRun(heap);
        const BenchUsage u = benchMeasure(work);
        state.SetIterationTime(u.wallMs / 1e3);
        wall.push_back(u.wallMs);
        cpu.push_back(u.cpuMs);
        faults.push_back(double(u.faults));
        if (between)
            between();
    }
    state.counters["wall_ms"] = benchMedian(wall);
    state.counters["cpu_ms"] = benchMedian(cpu);
    state.counters["faults"] = benchMedian(faults);
    state.SetLabel(benchHeapName(heap));
    useBenchHeap(BenchHeap::Cold);
}

#pragma once

// Our code against a reference library doing the same work in the same process.
// Each iteration times both, in alternating order so that neither always runs on
// a warm cache, and the counters give the medians and their ratio: the ratio is
// what the machine's load cannot move much.
#include "BenchHeap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>

// CPU time of this thread (page faults included): on a shared, loaded machine
// wall time mostly measures the other processes.
inline double benchThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

inline long benchThreadFaults()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt;
}

// Runs `ours` and `theirs` once per iteration, interleaved, and reports both
// medians and ours/theirs, in the heap mode of the benchmark's first argument:
// cold (memory freed by a run goes back to the system before the next, as on a
// user's first run) or kept (CPU against CPU; a warm-up of each first).
inline void benchSideBySide(benchmark::State& state, const char* theirName, const std::function<void()>& ours,
                            const std::function<void()>& theirs)
{
    const BenchHeap heap = BenchHeap(state.range(0));
    useBenchHeap(heap);
    if (heap == BenchHeap::Kept) {
        ours();
        theirs();
    }
    std::vector<double> a;
    std::vector<double> b;
    long faultsA = 0;
    long faultsB = 0;
    auto run = [&](const std::function<void()>& work, std::vector<double>& times, long& faults) {
        prepareBenchRun(heap);
        const long faultsBefore = benchThreadFaults();
        const double start = benchThreadCpuMs();
        work();
        times.push_back(benchThreadCpuMs() - start);
        faults += benchThreadFaults() - faultsBefore;
    };
    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst) {
            run(ours, a, faultsA);
            run(theirs, b, faultsB);
        } else {
            run(theirs, b, faultsB);
            run(ours, a, faultsA);
        }
        oursFirst = !oursFirst;
    }
    useBenchHeap(BenchHeap::Cold);
    // Page faults per run: memory handed back to the system and faulted in again on the next run.
    state.counters["ours_faults"] = double(faultsA) / double(a.size());
    state.counters[std::string(theirName) + "_faults"] = double(faultsB) / double(b.size());
    const double oursMs = benchMedian(a);
    const double theirMs = benchMedian(b);
    state.counters["ours_ms"] = oursMs;
    state.counters[std::string(theirName) + "_ms"] = theirMs;
    state.counters["ratio"] = theirMs > 0 ? oursMs / theirMs : 0;
    state.SetLabel(benchHeapName(heap));
}

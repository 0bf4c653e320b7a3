// Start-up of the shell: time from process start to the main window's first
// frame, and resident memory once start-up has settled and after the memory
// trim, beside a baseline program that only opens an empty Controls window.
// The program runs with no stored servers, with 1,000 and with 20,000; the
// four kinds of start take turns round after round, so that each sees the same
// machine load. Every start runs offscreen with the software scene graph, on
// fresh temporary HOME/XDG folders, in a network namespace of its own with no
// interface up: what the program asks of the network at start (the update
// check) fails at once and leaves nothing, and costs what an offline start costs.
#include "BenchServers.h"

#include "models/AppJsonSerializerContext.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int Rounds = 8;

struct StartFigures
{
    double frameMs = -1;
    double readyMs = -1;
    double residentMb = -1;
    double trimmedMb = -1;
};

struct StartKind
{
    std::string label;
    std::string program;
    // Copied into the data folder of every start; empty: none.
    fs::path serversFile;
    bool trims = false;
    std::vector<StartFigures> runs;
};

double monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

bool writeAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool writeFile(const char* path, const char* text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = writeAll(fd, text, std::strlen(text));
    ::close(fd);
    return ok;
}

// Starts `program` in a network namespace of its own (with a user namespace
// that maps only our own ids when we are not root) with its standard output on
// `outFd`. Returns the child and the monotonic time (ms) just before its exec.
std::optional<std::pair<pid_t, double>> spawnOffline(const std::string& program, std::vector<std::string> env, int outFd)
{
    // Everything the child needs is made before the fork: after it, only
    // async-signal-safe calls.
    const bool root = ::geteuid() == 0;
    const std::string uidMap = std::to_string(::geteuid()) + " " + std::to_string(::geteuid()) + " 1\n";
    const std::string gidMap = std::to_string(::getegid()) + " " + std::to_string(::getegid()) + " 1\n";
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};

    int sync[2];
    if (::pipe2(sync, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(sync[0]);
        ::close(sync[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(sync[0]);
        bool isolated = false;
        if (root) {
            isolated = ::unshare(CLONE_NEWNET) == 0;
        } else if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
            isolated = writeFile("/proc/self/setgroups", "deny") && writeFile("/proc/self/uid_map", uidMap.c_str())
                && writeFile("/proc/self/gid_map", gidMap.c_str());
        }
        if (!isolated)
            ::_exit(126);
        ::dup2(outFd, STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0)
            ::dup2(null, STDERR_FILENO);
        const double started = monotonicMs();
        writeAll(sync[1], &started, sizeof started);
        ::execve(path.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(sync[1]);
    double started = 0;
    const bool told = ::read(sync[0], &started, sizeof started) == ssize_t(sizeof started);
    ::close(sync[0]);
    if (!told) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return std::nullopt;
    }
    return std::make_pair(pid, started);
}

void endProcess(pid_t pid)
{
    ::kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 300 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
        ::usleep(10'000);
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
}

// One start: reads the probe's lines, then ends the program with SIGTERM.
StartFigures runOnce(const StartKind& kind)
{
    char pattern[] = "/tmp/pelagon-bench-shell-XXXXXX";
    if (!::mkdtemp(pattern))
        return {};
    const fs::path root = pattern;
    std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "QT_QUICK_BACKEND=software", "PATH=/usr/bin:/bin",
                                 "HOME=" + (root / "home").string()};
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const fs::path dir = root / name;
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all);
        env.push_back(std::string(name) + "=" + dir.string());
    }
    if (!kind.serversFile.empty()) {
        const fs::path data = root / "XDG_DATA_HOME" / "Pelagon";
        fs::create_directories(data);
        fs::permissions(data, fs::perms::owner_all);
        fs::copy_file(kind.serversFile, data / "servers.json");
        fs::permissions(data / "servers.json", fs::perms::owner_read | fs::perms::owner_write);
    }

    StartFigures figures;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return figures;
    const auto spawned = spawnOffline(kind.program, env, out[1]);
    ::close(out[1]);
    if (spawned) {
        const auto [pid, startedMs] = *spawned;
        const auto finished = [&] { return kind.trims ? figures.trimmedMb >= 0 : figures.residentMb >= 0; };
        std::string buffer;
        const double deadline = startedMs + 60'000;
        while (monotonicMs() < deadline && !finished()) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char chunk[256];
            const ssize_t n = ::read(out[0], chunk, sizeof chunk);
            if (n <= 0)
                break;
            const double now = monotonicMs();
            buffer.append(chunk, size_t(n));
            std::size_t end;
            while ((end = buffer.find('\n')) != std::string::npos) {
                const std::string line = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                if (line == "frame")
                    figures.frameMs = now - startedMs;
                else if (line == "ready")
                    figures.readyMs = now - startedMs;
                else if (line.rfind("rss ", 0) == 0)
                    figures.residentMb = std::atof(line.c_str() + 4) / 1024.0;
                else if (line.rfind("trimmed ", 0) == 0)
                    figures.trimmedMb = std::atof(line.c_str() + 8) / 1024.0;
            }
        }
        endProcess(pid);
    } else {
        std::fprintf(stderr, "%s: could not start it in a network namespace of its own\n", kind.program.c_str());
    }
    ::close(out[0]);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return figures;
}

bool complete(const StartKind& kind, const StartFigures& f)
{
    return f.frameMs >= 0 && f.readyMs >= 0 && f.residentMb >= 0 && (!kind.trims || f.trimmedMb >= 0);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

template <typename Field>
double medianOf(const StartKind& kind, Field field)
{
    std::vector<double> values;
    for (const StartFigures& f : kind.runs)
        values.push_back(f.*field);
    return median(std::move(values));
}

// The stored list a heavy user has, as the program itself writes it.
fs::path writeServers(const fs::path& folder, int count)
{
    const fs::path file = folder / ("servers-" + std::to_string(count) + ".json");
    const QByteArray text = AppJsonSerializerContext::Write(MakeBenchServers(count), AppJsonSerializerContext::StorageWriteOptions());
    std::ofstream(file, std::ios::binary).write(text.constData(), text.size());
    return file;
}

void report(benchmark::State& state, const StartKind* kind)
{
    size_t i = 0;
    for (auto _ : state) {
        const StartFigures& f = kind->runs[i++];
        state.SetIterationTime(f.frameMs / 1e3);
    }
    state.counters["ready_ms"] = medianOf(*kind, &StartFigures::readyMs);
    state.counters["rss_MB"] = medianOf(*kind, &StartFigures::residentMb);
    if (kind->trims)
        state.counters["trimmed_MB"] = medianOf(*kind, &StartFigures::trimmedMb);
}

void printSummary(const std::vector<StartKind>& kinds)
{
    const StartKind& base = kinds.front();
    const double baseFrame = medianOf(base, &StartFigures::frameMs);
    const double baseRss = medianOf(base, &StartFigures::residentMb);
    std::printf("\nMedians of %d interleaved starts each (first frame and ready: ms after exec; RSS: MB)\n", Rounds);
    std::printf("%-22s %11s %8s %9s %8s %8s %11s\n", "start", "first frame", "x base", "ready", "RSS", "x base", "RSS trimmed");
    for (const StartKind& kind : kinds) {
        const double frame = medianOf(kind, &StartFigures::frameMs);
        const double rss = medianOf(kind, &StartFigures::residentMb);
        char trimmed[32] = "-";
        if (kind.trims)
            std::snprintf(trimmed, sizeof trimmed, "%.1f", medianOf(kind, &StartFigures::trimmedMb));
        std::printf("%-22s %11.1f %8.2f %9.1f %8.1f %8.2f %11s\n", kind.label.c_str(), frame, frame / baseFrame,
                    medianOf(kind, &StartFigures::readyMs), rss, rss / baseRss, trimmed);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    char pattern[] = "/tmp/pelagon-bench-servers-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path templates = pattern;
    const std::string programs = PELAGON_BENCH_PROGRAMS;
    std::vector<StartKind> kinds{
        {"baseline", programs + "/baseline_window", {}, false, {}},
        {"shell/0 servers", programs + "/shell_start_probe", {}, true, {}},
        {"shell/1000 servers", programs + "/shell_start_probe", writeServers(templates, 1000), true, {}},
        {"shell/20000 servers", programs + "/shell_start_probe", writeServers(templates, 20000), true, {}},
    };

    // One start of each kind first, untimed: the libraries and the programs
    // are in the page cache for every timed start alike.
    for (StartKind& kind : kinds)
        runOnce(kind);
    bool failed = false;
    for (int round = 0; round < Rounds && !failed; ++round) {
        for (StartKind& kind : kinds) {
            const StartFigures figures = runOnce(kind);
            if (!complete(kind, figures)) {
                std::fprintf(stderr, "%s: the start reported no complete figures\n", kind.label.c_str());
                failed = true;
                break;
            }
            kind.runs.push_back(figures);
        }
    }
    std::error_code ignored;
    fs::remove_all(templates, ignored);
    if (failed)
        return 1;

    for (const StartKind& kind : kinds) {
        benchmark::RegisterBenchmark(("BM_StartToFirstFrame/" + kind.label).c_str(), report, &kind)
            ->UseManualTime()
            ->Iterations(benchmark::IterationCount(kind.runs.size()))
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary(kinds);
    return 0;
}

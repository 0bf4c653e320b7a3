// Start-up of the shell: time from process start to the main window's first
// frame, and resident memory after start, beside a baseline program that only
// opens an empty Controls window. Both run offscreen with the software scene
// graph on fresh temporary HOME/XDG folders.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct StartFigures
{
    double seconds = -1;
    double residentMb = -1;
};

// Starts the program, reads its "frame" and "rss" lines, then ends it with SIGTERM.
StartFigures runOnce(const std::string& program)
{
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/pelagon-bench-shell-XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "QT_QUICK_BACKEND=software", "PATH=/usr/bin:/bin",
                                 "HOME=" + (root / "home").string()};
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const fs::path dir = root / name;
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all);
        env.push_back(std::string(name) + "=" + dir.string());
    }
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    if (::pipe(out) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};

    StartFigures figures;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned == 0) {
        std::string buffer;
        const auto deadline = start + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline && figures.residentMb < 0) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char chunk[256];
            const ssize_t n = ::read(out[0], chunk, sizeof chunk);
            if (n <= 0)
                break;
            buffer.append(chunk, size_t(n));
            std::size_t end;
            while ((end = buffer.find('\n')) != std::string::npos) {
                const std::string line = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                if (line == "frame")
                    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                else if (line.rfind("rss ", 0) == 0)
                    figures.residentMb = std::atof(line.c_str() + 4) / 1024.0;
            }
        }
        ::kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 300 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
            ::usleep(10'000);
        if (::waitpid(pid, &status, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
    }
    ::close(out[0]);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return figures;
}

void measure(benchmark::State& state, const std::string& program)
{
    double memory = 0;
    int runs = 0;
    for (auto _ : state) {
        const StartFigures figures = runOnce(program);
        if (figures.seconds < 0 || figures.residentMb < 0) {
            state.SkipWithError("no first frame reported");
            return;
        }
        state.SetIterationTime(figures.seconds);
        memory += figures.residentMb;
        ++runs;
    }
    state.counters["rss_MB"] = runs ? memory / runs : 0;
}

void BM_ShellStartToFirstFrame(benchmark::State& state)
{
    measure(state, PELAGON_BENCH_PROGRAMS "/shell_start_probe");
}

void BM_BaselineStartToFirstFrame(benchmark::State& state)
{
    measure(state, PELAGON_BENCH_PROGRAMS "/baseline_window");
}

} // namespace

// Interleaved so that both see the same machine load.
BENCHMARK(BM_BaselineStartToFirstFrame)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShellStartToFirstFrame)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

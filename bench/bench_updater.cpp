// Updating an install of 200 files / 60 MB with the built updater, against copying the
// same files with cp in the same run. The updater also flushes every new file to disk
// before it replaces the old one (cp does not); the third case shows cp with that
// flush (coreutils sync on the copied files) for a like-for-like figure.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Three timed cases overwrite the same install folder from a hard-linked staging folder: one runs
// the updater, one cp, one cp followed by sync. They share one folder tree under /tmp, built on
// first use and removed when the process exits. Every iteration restages with the clock paused,
// then starts child processes and waits for them, so a measured time includes process start-up.
extern char** environ;

namespace {

constexpr int FileCount = 200;
constexpr size_t FileBytes = 300000; // 200 x 300,000 bytes = 60 MB

// Needs at least one argument, and the first must be a path, since posix_spawn does not search
// PATH. Returns the exit code, or -1 if the start fails or a signal ends the child.
int runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {})
{
    std::vector<char*> a;
    for (const auto& s : argv)
        a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e)
        envStore.emplace_back(*e);
    envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
    // Pointers are taken only once envStore is complete: a later insertion could move the strings
    // and leave them dangling.
    std::vector<char*> env;
    for (auto& s : envStore)
        env.push_back(s.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is discarded; error messages still reach the terminal.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, a[0], &actions, nullptr, a.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    // A signal can interrupt the wait, so it is retried; otherwise status would be read before the
    // child had ended.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string updaterPath()
{
    char self[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    std::string dir(self, size_t(n));
    // For example, /build/bench/bench_updater gives /build/bench/../bin/Pelagon.Updater.
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/../bin/Pelagon.Updater";
}

struct Fixture
{
    std::string root;
    std::string master;
    std::string data;
    std::string version;
    std::string extracted;
    std::string install;

    Fixture()
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/pelagon-bench-updater-XXXXXX";
        root = ::mkdtemp(pattern);
        ::chmod(root.c_str(), 0755);
        master = root + "/master";
        data = root + "/data";
        // Lies below data, the folder the updater is given as XDG_DATA_HOME.
        version = data + "/Pelagon/Updates/9.9.9";
        extracted = version + "/extracted";
        install = root + "/install";
        runProgram({"/bin/mkdir", "-p", master, version, install});
        std::vector<char> bytes(FileBytes);
        for (int i = 0; i < FileCount; ++i) {
            // File 37 goes to dir7, 20 files to a folder. From i = 10 on the folder already exists
            // and mkdir's failure is ignored.
            const std::string folder = master + "/dir" + std::to_string(i % 10);
            ::mkdir(folder.c_str(), 0755);
            // Byte 0 equals i, which stays below 256, so no two files have the same content.
            for (size_t b = 0; b < FileBytes; ++b)
                bytes[b] = char((b * 31 + size_t(i)) & 0xff);
            const std::string path = folder + "/file" + std::to_string(i) + ".bin";
            FILE* f = std::fopen(path.c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        // The program named in --launch-after: a script that exits at once.
        const std::string app = master + "/Pelagon-dev";
        FILE* f = std::fopen(app.c_str(), "wb");
        std::fputs("#!/bin/sh\nexit 0\n", f);
        std::fclose(f);
        ::chmod(app.c_str(), 0755);
        // The install starts as a full copy, so both ways replace existing files.
        runProgram({"/bin/cp", "-r", master + "/.", install});
    }
    ~Fixture() { runProgram({"/bin/rm", "-rf", root}); }

    // The staging folder as hard links to the master copy: quick to make, and the
    // updater's clean-up removes only the links.
    void stage()
    {
        // The old folder must go first: with extracted present, cp would put the copy inside it as
        // extracted/master.
        runProgram({"/bin/rm", "-rf", extracted});
        runProgram({"/bin/cp", "-al", master, extracted});
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_UpdaterInstall200Files60MB(benchmark::State& state)
{
    Fixture& f = fixture();
    // An empty path, from a failed readlink, also fails the access check and skips the case.
    const std::string updater = updaterPath();
    if (::access(updater.c_str(), X_OK) != 0) {
        state.SkipWithError("Pelagon.Updater is not built");
        return;
    }
    std::vector<std::string> env{"XDG_DATA_HOME=" + f.data};
    if (::geteuid() == 0)
        env.push_back("PKEXEC_UID=65534");
    for (auto _ : state) {
        state.PauseTiming();
        f.stage();
        state.ResumeTiming();
        const int rc = runProgram(
            {updater, "--parent-pid=0", "--extracted-dir=" + f.extracted, "--install-dir=" + f.install, "--launch-after=Pelagon-dev"}, env);
        if (rc != 0)
            state.SkipWithError("the updater failed");
    }
    // 60,000,000 bytes an iteration; the small launch script is not counted.
    state.SetBytesProcessed(int64_t(state.iterations()) * FileCount * int64_t(FileBytes));
}

void BM_CpInstall200Files60MB(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        f.stage();
        state.ResumeTiming();
        // The trailing "/." copies the folder's contents into install, not the folder itself.
        runProgram({"/bin/cp", "-r", f.extracted + "/.", f.install});
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FileCount * int64_t(FileBytes));
}

void BM_CpAndSyncInstall200Files60MB(benchmark::State& state)
{
    Fixture& f = fixture();
    // These paths must match the names Fixture gives its files. The list is built once, outside
    // the timed loop.
    std::vector<std::string> syncArgs{"/bin/sync", "--data"};
    for (int i = 0; i < FileCount; ++i)
        syncArgs.push_back(f.install + "/dir" + std::to_string(i % 10) + "/file" + std::to_string(i) + ".bin");
    for (auto _ : state) {
        state.PauseTiming();
        f.stage();
        state.ResumeTiming();
        runProgram({"/bin/cp", "-r", f.extracted + "/.", f.install});
        runProgram(syncArgs);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FileCount * int64_t(FileBytes));
}

// Wall time is used because the work happens in child processes, whose CPU time the benchmark's
// own process time leaves out.
BENCHMARK(BM_UpdaterInstall200Files60MB)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CpInstall200Files60MB)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CpAndSyncInstall200Files60MB)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();

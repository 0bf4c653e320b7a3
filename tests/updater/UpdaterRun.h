#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

// Runs a program with byte-exact arguments (paths that are not UTF-8 included) and
// extra environment entries, capturing its output, bounded in time.
namespace UpdaterRun {

struct Result
{
    int ExitCode = -1; // -1: did not finish in time (killed)
    QByteArray Out;
    QByteArray Err;
    std::chrono::milliseconds Took{0};
};

// Byte-exact path: no detour through QString.
inline QByteArray slurp(const std::string& path)
{
    QByteArray bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, n);
    ::close(fd);
    return bytes;
}

inline Result Run(const std::string& program, const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                  const std::string& scratch, std::chrono::milliseconds limit = std::chrono::seconds(40))
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> rawArgv;
    for (auto& a : argv)
        rawArgv.push_back(a.data());
    rawArgv.push_back(nullptr);
    // The test's own environment, with the given names replaced.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& given : environment)
            replaced = replaced || given.substr(0, given.find('=')) == name;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> rawEnv;
    for (auto& e : env)
        rawEnv.push_back(e.data());
    rawEnv.push_back(nullptr);

    const std::string out = scratch + "/stdout";
    const std::string err = scratch + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Result r;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, rawArgv.data(), rawEnv.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return r;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (std::chrono::steady_clock::now() - start > limit) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            r.Out = slurp(out);
            r.Err = slurp(err);
            return r;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.Took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.Out = slurp(out);
    r.Err = slurp(err);
    return r;
}

// Removes a folder byte-exactly (names that are not UTF-8 included), never following links.
inline void RemoveTree(const std::string& path)
{
    ::nftw(
        path.c_str(),
        [](const char* p, const struct stat*, int, FTW*) {
            ::remove(p); // what cannot be removed stays; the rest goes on
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
}

// The id of a process that has ended and been reaped.
inline pid_t GonePid()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

} // namespace UpdaterRun

#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The exit codes of the updater.
enum class UpdaterExitCode : int
{
    Launched = 0,          // the new program was started, or an elevated copy took over
    Fatal = 1,             // an input/output failure before or during the copy
    Usage = 2,             // a bad command line (or a path option refused)
    NotWritable = 3,       // the install folder is not writable even elevated
    LaunchFileMissing = 4, // the program to start is missing after the copy
    LaunchFailed = 5,      // the new program could not be started
    ElevationFailed = 6,   // elevation declined or failed; nothing copied
};

// What the updater reaches outside itself. Every program it starts is named by
// absolute path; the elevator is pkexec in the shipped program and a recording stub
// in tests.
struct UpdaterPlatform
{
    std::string Elevator = "/usr/bin/pkexec";
    std::string EnvProgram = "/usr/bin/env";
    // The updater's own executable; empty: read from /proc/self/exe.
    std::string SelfPath;
    // Told each step of replacing the install's files as it is done: "staged" (files
    // written beside their targets so far), "committed" (the journal is in place) and
    // "renamed" (files put in place so far). Tests end the run there.
    std::function<void(const char* step, size_t done)> Checkpoint;
};

// The whole run: arguments after the program path in, exit code out.
int UpdaterMain(const std::vector<std::string>& arguments, const UpdaterPlatform& platform = {});

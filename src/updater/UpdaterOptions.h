#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The updater's command line. Arguments are bytes as the kernel gave them; nothing
// is decoded, so any path the file system allows passes through unchanged.
struct UpdaterOptions
{
    std::optional<std::uint32_t> ParentPid;
    std::string ExtractedDir;
    std::string InstallDir;
    std::string LaunchAfter;
    bool Elevated = false;
    // Every argument after the program path, in order, the ignored ones included:
    // an elevated copy gets them all again.
    std::vector<std::string> Arguments;

    // Options match by prefix, ignoring ASCII letter case; a later one replaces an
    // earlier one; "--elevated" must be the whole argument. None when the process id
    // is missing or invalid or a path option is missing or empty.
    static std::optional<UpdaterOptions> Parse(const std::vector<std::string>& arguments);
    // An optional "+", then 1 to 10 digits, at most 4294967295.
    static std::optional<std::uint32_t> ParsePid(const std::string& text);

    static const char* const Usage;
};

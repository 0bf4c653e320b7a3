/*
 * Turns the raw argument list into filled options or nothing. Parse first collects the text after
 * each recognised prefix and checks the values only afterwards, so a bad value does no harm when a
 * later one replaces it. Unrecognised arguments are passed over without an error.
 */
#include "updater/UpdaterOptions.h"

#include <cstring>

namespace {

// The prefix must already be in lower case, since only the letters of the text are folded.
bool startsWithIgnoringCase(const std::string& text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

const char* const UpdaterOptions::Usage
    = "Usage: Pelagon.Updater --parent-pid=N --extracted-dir=PATH --install-dir=PATH --launch-after=NAME [--elevated]\n";

std::optional<std::uint32_t> UpdaterOptions::ParsePid(const std::string& text)
{
    size_t i = 0;
    if (i < text.size() && text[i] == '+')
        ++i;
    // Catches both empty text and a lone "+".
    if (i == text.size())
        return std::nullopt;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
        // Tested after each digit, so the 64-bit value cannot wrap: 4294967296 is refused here at
        // its tenth digit.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return std::uint32_t(value);
}

std::optional<UpdaterOptions> UpdaterOptions::Parse(const std::vector<std::string>& arguments)
{
    UpdaterOptions o;
    o.Arguments = arguments;
    std::optional<std::string> pid;
    std::optional<std::string> extracted;
    std::optional<std::string> install;
    std::optional<std::string> launch;
    static const struct
    {
        const char* prefix;
        std::optional<std::string>* target;
    } options[] = {{"--parent-pid=", &pid}, {"--extracted-dir=", &extracted}, {"--install-dir=", &install}, {"--launch-after=", &launch}};
    for (const std::string& a : arguments) {
        bool matched = false;
        for (const auto& option : options) {
            if (startsWithIgnoringCase(a, option.prefix)) {
                *option.target = a.substr(std::strlen(option.prefix));
                matched = true;
                break;
            }
        }
        // The length test makes this a whole match: "--elevated=1" has 12 characters and is
        // ignored.
        if (!matched && a.size() == 10 && startsWithIgnoringCase(a, "--elevated"))
            o.Elevated = true;
    }
    if (pid)
        o.ParentPid = ParsePid(*pid);
    // A refused process id leaves ParentPid empty, so it fails here just as a missing one does.
    if (!o.ParentPid || !extracted || extracted->empty() || !install || install->empty() || !launch || launch->empty())
        return std::nullopt;
    o.ExtractedDir = *extracted;
    o.InstallDir = *install;
    o.LaunchAfter = *launch;
    return o;
}

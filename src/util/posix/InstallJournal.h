#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// An update replaces an install's files in two steps: every new file is first written
// beside its target under a temporary name and flushed; then the list of targets is
// put in place as a journal, and only then are the temporaries renamed over their
// targets. A run that is killed part way is mended by whoever next holds the folder
// (the updater, or the program as it starts): the renames a journal lists are
// finished, and temporaries without a journal are removed, so the install is always
// wholly one version and no copy is left behind.
//
// Every function here expects the caller to hold the folder's InstallLock.
namespace InstallJournal {

// The journal's name in the install folder.
extern const char* const FileName;

// ".<name>.pelagon-new-<pid>" beside the target.
std::string TemporaryFor(const std::string& target, pid_t pid);
// Only names of that form are ever taken for temporaries.
bool IsTemporaryName(const std::string& name);

// Puts the journal in place for the targets (relative to the install folder) whose
// temporaries, named for pid, are written: their folders and the journal are flushed
// before it takes its name. 0 or an errno value.
int Write(const std::string& installDir, const std::vector<std::string>& targets, pid_t pid);

struct Outcome
{
    size_t Renamed = 0; // temporaries put in place from a journal
    size_t Removed = 0; // temporaries of an update that never reached its journal
    // The first target that could not be put in place; the journal then stays, with
    // every temporary, for a later run to finish.
    std::string FailedTarget;
    int Error = 0;
    // What a caller logs besides the counts (a journal that could not be read, a
    // temporary that could not be removed).
    std::vector<std::string> Notes;
};

// Finishes the renames of a journal in the folder (roll forward) and removes it; then,
// unless a journal stays, removes every temporary in the folder and its subfolders
// (roll back), never following a link. Running it again changes nothing.
// afterRename is told the count of renames done after each one.
Outcome Recover(const std::string& installDir, const std::function<void(size_t)>& afterRename = {});

} // namespace InstallJournal

#pragma once

#include <string>
#include <sys/types.h>

// File-system helpers of the updater: plain POSIX, never following a link.
namespace UpdaterFiles {

// "<system message> (os error N)".
std::string ErrorText(int error);

// The data folder: $XDG_DATA_HOME/Pelagon when that is absolute, else
// $HOME/.local/share/Pelagon; empty when neither is known.
std::string DataDirectory();

std::string Join(const std::string& folder, const std::string& name);
// The folder part of a path ("" for a bare name, "/" for a top-level entry).
std::string ParentOf(const std::string& path);
std::string NameOf(const std::string& path);

// Creates the folder and its missing ancestors (mode 0755, or 0700 when
// privateMode). Running as root below another user's folder, each folder made is
// given to the owner of the folder it was made in. False with errno set on failure.
bool MakeFolders(const std::string& path, bool privateMode = false);
// Running as root: gives fd to the owner of folder when that owner is not root.
bool AdoptFolderOwner(int fd, const std::string& folder);
// Removes a folder and everything in it without following links. True when it is gone.
bool RemoveTree(const std::string& path, int& error);
bool Exists(const std::string& path);
// The first folder on the way from the install folder to the file rel that is a
// symbolic link, or "" when there is none. Writing there would write wherever the
// link points.
std::string LinkOnTheWay(const std::string& installDir, const std::string& rel);

} // namespace UpdaterFiles

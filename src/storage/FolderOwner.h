#pragma once

#include <QString>

// Files and folders a process writes for the user while it runs as another
// user (root, after an elevated restart or a "sudo -E") must stay the user's,
// or the user's next start cannot read them. The rule: what is written into a
// folder gets that folder's owner (uid and gid); modes are left as they are.
// Only root can give a file away, so for every other user this does nothing.
class FolderOwner
{
public:
    // Gives the open file the owner of `folder` when this process runs as root
    // and the owners differ. Throws IoError (naming pathForErrors) when that fails.
    static void Apply(int fd, const QString& folder, const QString& pathForErrors);
    // The same for an entry named by its path (a final symlink is not followed);
    // the folder is the one that holds it.
    static void ApplyToPath(const QString& path);
};

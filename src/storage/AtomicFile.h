#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>

// The safe write of every stored file that must survive a crash: the new
// content goes to a temporary file beside the target (target + "." + 32 hex
// digits + ".tmp", mode 0600), is flushed to disk, and then takes the target's
// name in one rename. A reader therefore only ever sees the old or the new
// complete content. On failure the temporary file is removed and the error
// (IoError) reaches the caller; the target's folder is never created here.
//
// A process that runs as root gives the file the owner of its folder before
// the rename (FolderOwner), so the user's files stay the user's.
//
// A writer killed before its rename leaves its temporary file behind; the
// sweeps remove such leftovers once they are older than SweepAge. A live
// writer holds a lock on its temporary file, which the sweeps respect too.
class AtomicFile
{
public:
    static constexpr std::chrono::minutes SweepAge{5};

    // Text is stored as UTF-8 without a byte-order mark.
    static QCoro::Task<void> WriteAllTextAsync(QString path, QString text);
    static QCoro::Task<void> WriteAllBytesAsync(QString path, QByteArray utf8);

    // The blocking form the asynchronous ones run on the thread pool.
    static void WriteAllBytes(const QString& path, const QByteArray& bytes);

    // Gives a finished temporary file the target's name when the target did not
    // exist as the write began. When another writer created the target meanwhile,
    // its file is replaced only if it is ours (a regular file of this user or of
    // the folder's owner); anything else fails the move. Throws IoError.
    static void MoveToNewTarget(const QString& temporary, const QString& target);

    // Whether a file name is one of the temporary names of the target's name.
    static bool IsTemporaryNameOf(const QString& fileName, const QString& targetFileName);
    // Removes the stale temporary files of one target; returns how many went.
    static int SweepTemporaries(const QString& target);
    // Removes the stale temporary files of every target in a folder.
    static int SweepFolder(const QString& folder);
};

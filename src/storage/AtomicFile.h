#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

// The safe write of every stored file that must survive a crash: the new
// content goes to a temporary file beside the target (target + "." + 32 hex
// digits + ".tmp", mode 0600), is flushed to disk, and then takes the target's
// name in one rename. A reader therefore only ever sees the old or the new
// complete content. On failure the temporary file is removed and the error
// (IoError) reaches the caller; the target's folder is never created here.
class AtomicFile
{
public:
    // Text is stored as UTF-8 without a byte-order mark.
    static QCoro::Task<void> WriteAllTextAsync(QString path, QString text);
    static QCoro::Task<void> WriteAllBytesAsync(QString path, QByteArray utf8);

    // The blocking form the asynchronous ones run on the thread pool.
    static void WriteAllBytes(const QString& path, const QByteArray& bytes);
};

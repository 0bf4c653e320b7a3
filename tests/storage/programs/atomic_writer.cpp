// atomic_writer <target> <size> : rewrites <target> through the atomic write in an
// endless loop; generation n fills the file with the letter 'A' + n % 26. Prints
// "ready" once the first write is done.
#include "storage/AtomicFile.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const QString target = QString::fromLocal8Bit(argv[1]);
    const qsizetype size = std::atoll(argv[2]);
    for (long n = 1;; ++n) {
        AtomicFile::WriteAllBytes(target, QByteArray(size, char('A' + n % 26)));
        if (n == 1) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}

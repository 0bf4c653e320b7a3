#pragma once

#include <QProcess>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

namespace TestSupport {

// Starts a private X server; gives its display name, or empty when it did not start.
inline QString startXvfb(QProcess& xvfb)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    xvfb.setProgram(QStringLiteral("Xvfb"));
    xvfb.setArguments({QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"), QStringLiteral("0"),
                       QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    xvfb.setChildProcessModifier([fd = fds[1]] { ::fcntl(fd, F_SETFD, 0); });
    xvfb.start();
    ::close(fds[1]);
    QByteArray number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    return number.isEmpty() ? QString() : QStringLiteral(":") + QString::fromLatin1(number);
}

} // namespace TestSupport

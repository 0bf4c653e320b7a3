#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// What a child program is started with. Arguments are a vector handed to the program
// as they are; nothing passes through a shell.
struct ProcessStartInfo
{
    QString FileName;
    QStringList Arguments;
    QString WorkingDirectory;
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
};

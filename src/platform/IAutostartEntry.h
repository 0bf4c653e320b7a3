#pragma once

#include <QByteArray>
#include <QString>

// The entry that starts the program when the user logs on.
class IAutostartEntry
{
public:
    virtual ~IAutostartEntry() = default;
    // Whether the entry exists; false as well when that cannot be told.
    virtual bool Exists() = 0;
    // Creates or replaces the entry with that content; false with errorText set on failure.
    virtual bool Write(const QByteArray& content, QString& errorText) = 0;
    // Removes the entry; a missing entry is no error.
    virtual bool Remove(QString& errorText) = 0;
};

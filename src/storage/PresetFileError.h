#pragma once

#include <QString>

#include <stdexcept>

// A preset file that is missing or does not hold what it should. The message names
// the file; Cause() is the description of the failure underneath.
class PresetFileError : public std::runtime_error
{
public:
    PresetFileError(const QString& fileName, const QString& cause);

    QString message() const { return m_message; }
    QString Cause() const { return m_cause; }

private:
    QString m_message;
    QString m_cause;
};

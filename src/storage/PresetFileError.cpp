/*
 * Builds the exception text from the file name alone and keeps the underlying cause apart, so
 * callers can show or log them separately.
 */
#include "storage/PresetFileError.h"

namespace {
QString messageFor(const QString& fileName)
{
    return QStringLiteral("Failed to import preset file '%1'. Please check that it contains valid JSON.").arg(fileName);
}
} // namespace

PresetFileError::PresetFileError(const QString& fileName, const QString& cause)
    : std::runtime_error(messageFor(fileName).toStdString())
    , m_message(messageFor(fileName))
    , m_cause(cause)
{}

/*
 * Builds the log text from the key and its arguments, as in "Key (a, b)", or the key alone without
 * arguments.
 */
#include "config/ConfigBuildError.h"

namespace {

std::string Describe(const QString& key, const QStringList& args)
{
    QString text = key;
    if (!args.isEmpty())
        text += QStringLiteral(" (") + args.join(QStringLiteral(", ")) + QLatin1Char(')');
    return text.toStdString();
}

} // namespace

// The base is initialised first, so Describe() reads both parameters before they are moved from.
ConfigBuildError::ConfigBuildError(QString resourceKey, QStringList resourceArgs)
    : InvalidOperationError(Describe(resourceKey, resourceArgs))
    , m_resourceKey(std::move(resourceKey))
    , m_resourceArgs(std::move(resourceArgs))
{}

#pragma once

#include "models/InvalidOperationError.h"

#include <QString>
#include <QStringList>

// A failure of the configuration builder whose message the user must read in their
// language. Texts are looked up in the system layer, above this one, so the error
// carries the resource key and its format arguments and the caller formats the
// text; what() is a plain English description for logs.
class ConfigBuildError : public InvalidOperationError
{
public:
    ConfigBuildError(QString resourceKey, QStringList resourceArgs = {});

    const QString& resourceKey() const { return m_resourceKey; }
    const QStringList& resourceArgs() const { return m_resourceArgs; }

private:
    QString m_resourceKey;
    QStringList m_resourceArgs;
};

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class XhttpSettings
{
public:
    // "auto", "packet-up", "stream-up", "stream-one" (trimmed, case ignored),
    // anything else the empty text.
    static QString NormalizeMode(const std::optional<QString>& text);
    static const QStringList& Modes();
};

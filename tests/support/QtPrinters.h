/*
 * GoogleTest finds these global overloads by argument type when a failed assertion prints a
 * QString or QStringList.
 */
#pragma once

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

// Readable values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
// Items are joined without quotes: "a, b" alone and "a", "b" both print as [a, b].
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']';
}

#pragma once

#include <QString>
#include <QStringView>

// Record ids: GUIDs written as 32 lowercase hexadecimal digits, no braces or dashes.
class Guid
{
public:
    static QString NewId();
    // True for 32 hexadecimal digits, or the 36-character dashed form, with or without braces.
    static bool IsValid(QStringView text);
};

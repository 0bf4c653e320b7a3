#pragma once

#include <QString>

// The system clipboard, as far as the dialogs put text on it.
class IClipboard
{
public:
    virtual ~IClipboard() = default;
    virtual void SetText(const QString& text) = 0;
};

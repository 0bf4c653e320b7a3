#pragma once

#include "viewmodels/IClipboard.h"

// The desktop's clipboard for the dialogs' forms.
class SystemClipboard : public IClipboard
{
public:
    void SetText(const QString& text) override;
};

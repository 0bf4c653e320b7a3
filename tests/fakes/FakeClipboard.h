#pragma once

#include "viewmodels/IClipboard.h"

#include <QStringList>

class FakeClipboard : public IClipboard
{
public:
    // Every text set, oldest first.
    QStringList Texts;

    void SetText(const QString& text) override { Texts.append(text); }
};

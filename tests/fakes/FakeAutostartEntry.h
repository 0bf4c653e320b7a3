/*
 * An autostart entry held in an optional byte array, where empty but present content still counts
 * as existing.
 */
#pragma once

#include "platform/IAutostartEntry.h"

#include <optional>

class FakeAutostartEntry : public IAutostartEntry
{
public:
    std::optional<QByteArray> Content;
    bool FailWrites = false;
    int WriteCount = 0;

    bool Exists() override { return Content.has_value(); }
    bool Write(const QByteArray& content, QString& errorText) override;
    bool Remove(QString& errorText) override;
};

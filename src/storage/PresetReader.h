#pragma once

#include "models/AppJsonSerializerContext.h"
#include "storage/BlockingIo.h"
#include "storage/FileText.h"
#include "storage/PresetFileError.h"
#include "storage/StorageLog.h"

#include <QCoroTask>
#include <QFileInfo>
#include <QString>
#include <QThread>

#include <functional>
#include <utility>

// Reads the JSON files of a preset with the stored-file rules.
class PresetReader
{
public:
    // The file's value; a missing file, a read or JSON failure and a top-level null
    // all become one PresetFileError naming the file.
    template <class T>
    static QCoro::Task<T> ReadRequiredJsonAsync(QString path)
    {
        QThread* owner = QThread::currentThread();
        auto work = [path, owner]() {
            T value = ReadRequiredJson<T>(path);
            BlockingIo::HandOver(value, owner);
            return value;
        };
        co_return co_await BlockingIo::Run(std::move(work));
    }

    // As above, but any failure gives the fallback's value instead.
    template <class T>
    static QCoro::Task<T> ReadJsonAsync(QString path, std::function<T()> fallback)
    {
        try {
            co_return co_await ReadRequiredJsonAsync<T>(path);
        } catch (const std::exception& e) {
            qCWarning(lcStorage).noquote() << e.what() << "It counts as empty.";
        }
        co_return fallback();
    }

    template <class T>
    static T ReadRequiredJson(const QString& path)
    {
        const QString fileName = QFileInfo(path).fileName();
        QByteArray bytes;
        try {
            bytes = FileText::ReadAllBytes(path);
        } catch (const std::exception& e) {
            throw PresetFileError(fileName, QString::fromUtf8(e.what()));
        }
        JsonReadResult<T> result = AppJsonSerializerContext::Read<T>(FileText::WithoutBom(bytes));
        if (!result.Ok())
            throw PresetFileError(fileName, result.Error);
        if (!result.Value)
            throw PresetFileError(fileName, QStringLiteral("Preset JSON cannot be null."));
        return std::move(*result.Value);
    }
};

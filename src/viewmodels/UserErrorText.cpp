/*
 * Turns a caught error into the text for a dialog: a ConfigBuildError, or an IoError that has a
 * resource key, is formatted through Loc, and other errors fall back to their own message.
 */
#include "viewmodels/UserErrorText.h"

#include "config/ConfigBuildError.h"
#include "storage/IoError.h"
#include "system/Loc.h"
#include "viewmodels/ViewModelsLog.h"

#include <QVariantList>

namespace {

QString formatted(const QString& key, const QStringList& args, const std::exception& error)
{
    QVariantList values;
    for (const QString& arg : args)
        values << arg;
    // A failing format must not replace the error being reported, so that error's own message is
    // shown instead.
    try {
        return Loc::Format(key, values);
    } catch (const std::exception& e) {
        qCWarning(lcViewModels) << "Text" << key << "could not be formatted:" << e.what();
        return QString::fromUtf8(error.what());
    }
}

} // namespace

QString UserErrorText::Of(const std::exception& error)
{
    if (const auto* build = dynamic_cast<const ConfigBuildError*>(&error))
        return formatted(build->resourceKey(), build->resourceArgs(), error);
    if (const auto* io = dynamic_cast<const IoError*>(&error); io && !io->resourceKey().isEmpty())
        return formatted(io->resourceKey(), io->resourceArgs(), error);
    return QString::fromUtf8(error.what());
}

// Rethrows to recover the type and then uses the overload above. A null pointer gives a null
// string, an object not derived from std::exception "Unknown error".
QString UserErrorText::Of(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return Of(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
    return QString();
}

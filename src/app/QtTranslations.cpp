/*
 * Loads Qt's own Simplified Chinese catalogues and installs them on the application. Any language
 * code other than exactly "zh-CN" gets an empty list.
 */
#include "app/QtTranslations.h"

#include "app/AppLog.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QList<QTranslator*> QtTranslations::Install(QCoreApplication& application, const QString& language)
{
    QList<QTranslator*> installed;
    if (language != QLatin1String("zh-CN"))
        return installed;
    // Spelled out in full, so the system's locale has no say in which catalogue is loaded.
    const QLocale locale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* catalogue : {"qtbase", "qtdeclarative"}) {
        auto* translator = new QTranslator(&application);
        // The file name is built from catalogue, "_" and locale, as in qtbase_zh_CN.
        if (!translator->load(locale, QString::fromLatin1(catalogue), QStringLiteral("_"), folder)) {
            qCInfo(lcApp()) << "Qt's" << catalogue << "texts for" << language << "are not installed in" << folder;
            // Otherwise the unused translator would stay a child of the application until exit.
            delete translator;
            continue;
        }
        QCoreApplication::installTranslator(translator);
        installed << translator;
    }
    return installed;
}

#pragma once

#include <QList>
#include <QString>

class QCoreApplication;
class QTranslator;

// Qt's own texts (file dialogs, standard buttons, network error messages) in
// the program's UI language, from the translations Qt installs beside itself.
class QtTranslations
{
public:
    // Installs Qt's catalogues for `language` ("zh-CN"; English needs none) on
    // the application; they are its children. Returns what was installed; a
    // catalogue that is missing is logged and skipped.
    static QList<QTranslator*> Install(QCoreApplication& application, const QString& language);
};

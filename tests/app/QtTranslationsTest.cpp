#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

// Qt's own texts follow the UI language: a refused connection and the file
// dialog's buttons read in Chinese under zh-CN, and English needs no catalogue.
TEST(QtTranslationsTest, ChineseLoadsQtsOwnTextsAndEnglishNeedsNone)
{
    EXPECT_TRUE(QtTranslations::Install(*QCoreApplication::instance(), QStringLiteral("en-US")).isEmpty());
    const QString refused = QCoreApplication::translate("QNativeSocketEngine", "Connection refused");
    ASSERT_EQ(refused, QStringLiteral("Connection refused"));

    const QList<QTranslator*> installed = QtTranslations::Install(*QCoreApplication::instance(), QStringLiteral("zh-CN"));
    EXPECT_EQ(installed.size(), 2);
    const QString chinese = QCoreApplication::translate("QNativeSocketEngine", "Connection refused");
    EXPECT_NE(chinese, refused);
    EXPECT_TRUE(chinese.contains(QChar(0x62D2))) << chinese.toStdString(); // 拒绝
    for (QTranslator* translator : installed) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    EXPECT_EQ(QCoreApplication::translate("QNativeSocketEngine", "Connection refused"), refused);
}

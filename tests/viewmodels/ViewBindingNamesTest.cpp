#include "viewmodels/PersonalizeViewModel.h"
#include "viewmodels/ServerDetailViewModel.h"

#include "../fakes/FakeDialogService.h"
#include "../fakes/FakeThemeHelper.h"

#include <QDir>
#include <QFile>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QSet>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

QString viewSource(const char* file)
{
    // The suite's data folder need not exist, so the path is cleaned before it is opened.
    QFile qml(QDir::cleanPath(QStringLiteral(PELAGON_TEST_DATA_DIR "/../../../src/app/qml/views/") + QString::fromLatin1(file)));
    EXPECT_TRUE(qml.open(QIODevice::ReadOnly)) << file;
    return QString::fromUtf8(qml.readAll());
}

QSet<QString> captures(const QString& text, const char* pattern)
{
    QSet<QString> names;
    const QRegularExpression expression(QString::fromLatin1(pattern));
    for (const QRegularExpressionMatch& m : expression.globalMatch(text))
        names.insert(m.captured(1));
    return names;
}

// Names the view reads that the view model has no property for, and names it
// writes that the view model cannot take.
QStringList mismatches(const QObject& viewModel, const QSet<QString>& read, const QSet<QString>& written)
{
    QStringList wrong;
    const QMetaObject* meta = viewModel.metaObject();
    for (const QString& name : read) {
        if (meta->indexOfProperty(name.toLatin1().constData()) < 0)
            wrong << QStringLiteral("reads ") + name;
    }
    for (const QString& name : written) {
        const int index = meta->indexOfProperty(name.toLatin1().constData());
        if (index < 0 || !meta->property(index).isWritable())
            wrong << QStringLiteral("writes ") + name;
    }
    wrong.sort();
    return wrong;
}

} // namespace

// A view binds its view model by name: a name without a property would show nothing and raise no error.
// The views declare their view models' types and the suite's qmllint step fails on an unknown member;
// this check stands beside it for the two views with the most members, and runs without the QML tools.
TEST(ViewBindingNames, DetailPaneViewFindsEveryMemberItBinds)
{
    const QString qml = viewSource("ServerDetailControl.qml");
    const QSet<QString> read = captures(qml, R"(viewModel\.([A-Z][A-Za-z0-9]*))");
    ASSERT_GE(read.size(), 20);
    ServerDetailViewModel viewModel(nullptr, nullptr);
    EXPECT_EQ(mismatches(viewModel, read, {}), QStringList());
}

TEST(ViewBindingNames, SettingsPageViewFindsEveryMemberItBindsOrWrites)
{
    const QString qml = viewSource("PersonalizeControl.qml");
    const QSet<QString> read = captures(qml, R"(viewModel\.([A-Z][A-Za-z0-9]*))");
    const QSet<QString> written = captures(qml, R"(viewModel\.([A-Z][A-Za-z0-9]*) = )");
    ASSERT_GE(read.size(), 20);
    ASSERT_GE(written.size(), 10);
    PersonalizeViewModel viewModel(std::make_shared<FakeDialogService>(), nullptr, nullptr, std::make_shared<FakeThemeHelper>());
    EXPECT_EQ(mismatches(viewModel, read, written), QStringList());
}

/*
 * Walks every .h and .cpp file under the source root and reads its quoted includes with a regular
 * expression, without compiling. The first directory below the root gives a file's layer and the
 * first directory in the include gives its target; their positions in one ordered list decide
 * whether the include is allowed.
 */
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

// A layer includes only itself and the layers before it in this list, and the
// services and stores reach the machine only through the platform interfaces.
TEST(LayerIncludeTest, NoLayerIncludesALayerAboveItNorALinuxBackendFromServices)
{
    const QStringList order{"util", "models", "storage", "links", "config", "platform", "system", "viewmodels", "app", "updater"};
    const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s*"([a-z]+)/([^"]*)\")"), QRegularExpression::MultilineOption);
    const QString root = QStringLiteral(PELAGON_SOURCE_DIR "/src/");
    QDirIterator it(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        const QString layer = path.mid(root.size()).section(QLatin1Char('/'), 0, 0);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        ++files;
        for (const auto& m : include.globalMatch(QString::fromUtf8(file.readAll()))) {
            const QString target = m.captured(1);
            // Targets outside the list are not ranked. A file whose own directory is not listed
            // has index -1, so its includes of listed layers fail.
            if (order.contains(target)) {
                EXPECT_LE(order.indexOf(target), order.indexOf(layer))
                    << path.toStdString() << " includes " << m.captured(0).trimmed().toStdString();
            }
            if ((layer == u"system" || layer == u"storage") && target == u"platform" && m.captured(2).startsWith(u"linux/"))
                ADD_FAILURE() << path.toStdString() << " includes a Linux backend: " << m.captured(2).toStdString();
        }
    }
    // A wrong root would find no files and so no failures; the count keeps such an empty run from
    // passing.
    EXPECT_GT(files, 100);
}

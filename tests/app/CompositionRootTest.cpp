// What the composition root installs behind the static faces of the lower layers.
#include "app/AppServices.h"
#include "storage/AppPaths.h"
#include "storage/ConfigProfileStore.h"
#include "storage/SettingsService.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Takes the desktop's "open this file" requests instead of a real program.
class LocalUrlCatcher : public QObject
{
    Q_OBJECT
public:
    LocalUrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~LocalUrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

} // namespace

// The settings file and the profiles folder open with the desktop's default
// program once the services exist, and no longer after they are gone.
TEST(CompositionRootTest, ProgramFilesOpenOnTheDesktopWhileTheServicesLive)
{
    LocalUrlCatcher catcher;
    {
        AppServices services;
        SettingsService settings;
        EXPECT_NO_THROW(settings.OpenInExternalEditor());
        ConfigProfileStore::OpenFolder();
        const QList<QUrl> expected{QUrl::fromLocalFile(SettingsService::SettingsFile()),
                                   QUrl::fromLocalFile(AppPaths::ProfilesDirectory())};
        EXPECT_EQ(catcher.opened, expected);
        EXPECT_TRUE(QDir(AppPaths::ProfilesDirectory()).exists());
    }
    catcher.opened.clear();
    SettingsService settings;
    EXPECT_ANY_THROW(settings.OpenInExternalEditor());
    EXPECT_TRUE(catcher.opened.isEmpty());
}

#include "CompositionRootTest.moc"

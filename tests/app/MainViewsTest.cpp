// The five main views on a real QQuickWindow, offscreen, over stand-in view
// models that carry the view models' member names: bindings, clicks and typing
// must reach them, and the screenshots are kept for a person to look at.
#include <QAbstractListModel>
#include <QQmlPropertyMap>
#include <QVariant>

namespace {

// A command as the views call it.
class StubCommand : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void Execute(const QVariant& parameter)
    {
        if (!canRun)
            return;
        ++runs;
        lastParameter = parameter;
        emit executed(parameter);
    }
    Q_INVOKABLE bool CanExecute(const QVariant&) const { return canRun; }
    void setCanRun(bool value)
    {
        canRun = value;
        emit CanExecuteChanged();
    }
    int runs = 0;
    QVariant lastParameter;
    bool canRun = true;
signals:
    void CanExecuteChanged();
    void executed(const QVariant& parameter);
};

// A list model like the view models' own: role "item" for the record, one role
// per member.
class StubServerModel : public QAbstractListModel
{
    Q_OBJECT
public:
    static inline const QStringList ServerMembers{"Name",     "Host",      "Port",       "Protocol",    "DisplayProtocol",
                                                  "IsChain",  "LatencyMs", "HasLatency", "LatencyText", "IsTestingLatency",
                                                  "IsActive", "IsFavorite"};
    explicit StubServerModel(QObject* parent, QStringList members = ServerMembers) : QAbstractListModel(parent), Members(std::move(members))
    {}
    QStringList Members;
    void setItems(const QList<QQmlPropertyMap*>& items)
    {
        beginResetModel();
        m_items = items;
        for (int row = 0; row < items.size(); ++row) {
            connect(items[row], &QQmlPropertyMap::valueChanged, this, [this, item = items[row]] {
                const int r = int(m_items.indexOf(item));
                if (r >= 0)
                    emit dataChanged(index(r), index(r));
            });
        }
        endResetModel();
    }
    void refreshAll() { emit dataChanged(index(0), index(rowCount() - 1)); }
    Q_INVOKABLE int rowCount(const QModelIndex& = {}) const override { return int(m_items.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_items.size())
            return {};
        QQmlPropertyMap* item = m_items[index.row()];
        if (role == Qt::UserRole)
            return QVariant::fromValue<QObject*>(item);
        return item->value(Members.value(role - Qt::UserRole - 1));
    }
    QHash<int, QByteArray> roleNames() const override
    {
        QHash<int, QByteArray> roles{{Qt::UserRole, "item"}};
        for (int i = 0; i < Members.size(); ++i)
            roles.insert(Qt::UserRole + 1 + i, Members[i].toUtf8());
        return roles;
    }
    QList<QQmlPropertyMap*> m_items;
};

} // namespace

#if __has_include("app/QmlModule.h")

#include "app/QmlModule.h"
#include "app/ThemeHelper.h"
#include "system/Loc.h"
#include "viewmodels/views/ViewRules.h"

#include <QAbstractListModel>
#include <QDir>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

QString screenshotDir()
{
    const QString dir = QStringLiteral(PELAGON_BUILD_DIR "/screenshots/views");
    QDir().mkpath(dir);
    return dir;
}

QStringList g_warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QStringLiteral("views/")))
        g_warnings << message;
}

struct ServerSpec
{
    QString name;
    QString protocol;
    QString display;
    QVariant latency;
    bool testing = false;
    bool active = false;
    bool favorite = false;
};

} // namespace

class MainViewsTest : public ::testing::Test
{
public:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }
    void SetUp() override
    {
        g_warnings.clear();
        m_previous = qInstallMessageHandler(collectWarnings);
        m_engine = std::make_unique<QQmlEngine>();
        QmlModule::Prepare(*m_engine);
        // The views' rules object, as the app hands it to the views.
        m_engine->rootContext()->setContextProperty(QStringLiteral("ViewRules"), &m_rules);
        ThemeHelper::Instance()->applyTheme(QStringLiteral("Light"));
    }
    void TearDown() override
    {
        m_window.reset();
        m_engine.reset();
        qInstallMessageHandler(m_previous);
        EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join(u'\n').toStdString();
    }

    StubCommand* command(QQmlPropertyMap* vm, const QString& name)
    {
        auto* c = new StubCommand(vm);
        vm->insert(name, QVariant::fromValue<QObject*>(c));
        return c;
    }
    QQmlPropertyMap* server(const ServerSpec& s)
    {
        auto* m = new QQmlPropertyMap(&m_owner);
        const bool chain = s.protocol == QLatin1String("chain");
        m->insert({{"Name", s.name},
                   {"Host", chain ? QString() : QStringLiteral("node-%1.example.net").arg(m_serverCount)},
                   {"Port", 443 + m_serverCount},
                   {"Protocol", s.protocol},
                   {"DisplayProtocol", s.display},
                   {"IsChain", chain},
                   {"LatencyMs", s.latency},
                   {"HasLatency", s.latency.isValid()},
                   {"LatencyText",
                    !s.latency.isValid()        ? QString()
                        : s.latency.toInt() < 0 ? QStringLiteral("Timeout")
                                                : QStringLiteral("%1 ms").arg(s.latency.toInt())},
                   {"IsTestingLatency", s.testing},
                   {"IsActive", s.active},
                   {"IsFavorite", s.favorite}});
        ++m_serverCount;
        return m;
    }
    QList<QQmlPropertyMap*> tenServers()
    {
        const QList<ServerSpec> specs{
            {"Tokyo 1", "vless", "VLESS", 42, false, true, true},
            {"HK Premium", "vmess", "VMess", 199},
            {"hk", "ss", "Shadowsocks", 200},
            {"Singapore", "hysteria2", "Hysteria 2", -1},
            {"Frankfurt", "trojan", "Trojan", {}},
            {"东京 高速", "anytls", "AnyTLS", 88, false, false, true},
            {"SOCKS local", "socks", "SOCKS", {}, true},
            {"HTTP relay", "http", "HTTP", 350},
            {"WireGuard home", "wireguard", "WireGuard", 12},
            {"HK → JP chain", "chain", "ProxyChain", {}},
        };
        QList<QQmlPropertyMap*> list;
        for (const auto& s : specs)
            list << server(s);
        return list;
    }
    QList<QQmlPropertyMap*> longNames()
    {
        return {server({QString(60, u'W') + QStringLiteral("END"), "vless", "VLESS", 77}),
                server({QStringLiteral("خادم سريع في طهران مع اسم طويل جدا جدا"), "vmess", "VMess", 230}),
                server({QStringLiteral("🚀🔥 Fast 🇯🇵 Tokyo 🍣 node"), "ss", "Shadowsocks", -1, false, true}),
                server({QStringLiteral("line one\nline two <b>bold</b> <img src=x>"), "trojan", "Trojan", {}}),
                server({QString(500, u'x'), "hysteria2", "Hysteria 2", 5, false, false, true}),
                server({QString(), "socks", "SOCKS", {}})};
    }

    QQmlPropertyMap* serverListVm(const QList<QQmlPropertyMap*>& servers, bool chips)
    {
        auto* vm = new QQmlPropertyMap(&m_owner);
        auto* all = new StubServerModel(vm);
        all->setItems(servers);
        auto* visible = new StubServerModel(vm);
        visible->setItems(servers);
        vm->insert({{"Servers", QVariant::fromValue<QObject*>(all)},
                    {"VisibleServers", QVariant::fromValue<QObject*>(visible)},
                    {"GroupChips", QVariant::fromValue<QObject*>(chipModel(vm, chips))},
                    {"SelectedChip", QVariant::fromValue<QObject*>(nullptr)},
                    {"SearchQuery", QString()},
                    {"SelectedServer", QVariant::fromValue<QObject*>(nullptr)},
                    {"SelectedServerCount", 0},
                    {"IsFilterPanelOpen", chips},
                    {"IsFilterBarVisible", chips},
                    {"IsChipBarVisible", chips},
                    {"IsTestingLatencies", false},
                    {"LatencyTestMode", QStringLiteral("connect")},
                    {"IsSortDefault", true},
                    {"IsSortActive", false},
                    {"IsSortProtocol", false},
                    {"IsSortLatency", false},
                    {"CanSortByActive", true},
                    {"CanSortByLatency", true},
                    {"CanReorderInCurrentChip", true},
                    {"CanEditSelectedServer", false},
                    {"CanRemoveSelectedServer", false}});
        for (const char* name : {"TestAllLatenciesCommand", "TestServerLatencyCommand", "ImportFromLinkCommand", "OpenSubscriptionsCommand",
                                 "AddManualCommand", "AddChainProxyCommand", "EditServerCommand", "ShareServerCommand",
                                 "ToggleFavoriteCommand", "RemoveServerCommand"})
            command(vm, QString::fromLatin1(name));
        // The selection count follows the selected server, as the view model's does.
        QObject::connect(vm, &QQmlPropertyMap::valueChanged, vm, [vm](const QString& key, const QVariant& value) {
            if (key == QLatin1String("SelectedServer")) {
                const bool any = value.value<QObject*>() != nullptr;
                vm->insert(QStringLiteral("SelectedServerCount"), any ? 1 : 0);
                vm->insert(QStringLiteral("CanEditSelectedServer"), any);
                vm->insert(QStringLiteral("CanRemoveSelectedServer"), any);
            }
        });
        return vm;
    }
    StubServerModel* chipModel(QObject* owner, bool withChips)
    {
        auto* model = new StubServerModel(owner, {QStringLiteral("DisplayName")});
        QList<QQmlPropertyMap*> chips;
        if (withChips) {
            for (const char* n : {"All", "Favorites", "Manual", "Provider A", "机场 B"}) {
                auto* chip = new QQmlPropertyMap(owner);
                chip->insert(QStringLiteral("DisplayName"), QString::fromUtf8(n));
                chips << chip;
            }
        }
        model->setItems(chips);
        return model;
    }

    QQmlPropertyMap* detailVm(bool withServer, bool groupVisible)
    {
        auto* vm = new QQmlPropertyMap(&m_owner);
        vm->insert({{"SelectedName", withServer ? QStringLiteral("Tokyo 1 <b>fast</b>") : QStringLiteral("No server selected")},
                    {"SelectedNameAutomationText", QStringLiteral("Tokyo 1")},
                    {"FavoriteGlyph", withServer ? QStringLiteral(" ★") : QString()},
                    {"SelectedProtocol", withServer ? QStringLiteral("VLESS") : QString()},
                    {"SelectedHostLabel", QStringLiteral("Address")},
                    {"SelectedHost", withServer ? QStringLiteral("node-1.example.net") : QString()},
                    {"SelectedPortLabel", QStringLiteral("Port")},
                    {"SelectedPort", withServer ? QStringLiteral("443") : QString()},
                    {"SelectedSecurityLabel", QStringLiteral("Security")},
                    {"SelectedEncryption", withServer ? QStringLiteral("reality") : QString()},
                    {"SelectedTransportVisibility", withServer ? 0 : 1},
                    {"SelectedTransport", QStringLiteral("grpc")},
                    {"GroupVisibility", groupVisible ? 0 : 1},
                    {"SelectedGroupName", QStringLiteral("Provider A")},
                    {"CanCopyShareLink", withServer},
                    {"SelectedShareLink", withServer ? QStringLiteral("vless://id@node-1.example.net:443") : QString()},
                    {"LatencyVisibility", 0},
                    {"LatencyText", QStringLiteral("42 ms")},
                    {"CanTestLatency", withServer},
                    {"AiUnlockVisibility", 0},
                    {"OpenAiStatusBrush", QStringLiteral("StateSuccessBrush")},
                    {"ClaudeStatusBrush", QStringLiteral("StateErrorBrush")},
                    {"GeminiStatusBrush", QStringLiteral("StateNeutralBrush")}});
        command(vm, QStringLiteral("OpenGroupCommand"));
        command(vm, QStringLiteral("TestLatencyCommand"));
        return vm;
    }

    QQmlPropertyMap* controlPanelVm(bool running)
    {
        auto* vm = new QQmlPropertyMap(&m_owner);
        vm->insert({{"RoutingModeText", QStringLiteral("Smart routing · China")},
                    {"IsTunMode", false},
                    {"IsTunToggleEnabled", !running},
                    {"StartStopButtonContent", running ? QStringLiteral("Disconnect") : QStringLiteral("Connect")},
                    {"StartStopButtonChecked", running},
                    {"CanStartStop", true},
                    {"IsRunning", running},
                    {"StatusText", running ? QStringLiteral("Connected · 127.0.0.1:16890") : QStringLiteral("Not connected")},
                    {"UpdateBadgeVisibility", running ? 0 : 1},
                    {"UpdateMenuText", QStringLiteral("Update to 2.1.0")},
                    {"IsBuiltInConfigEnabled", true},
                    {"IsGlobalProxyChecked", true},
                    {"IsNoTakeoverChecked", false},
                    {"IsModeToggleEnabled", true}});
        for (const char* name : {"StartStopCommand", "ShowPersonalizeCommand", "UpdateAppCommand", "EditLocalPortCommand",
                                 "ShowLogsCommand", "ShowConfigProfilesCommand", "SetRoutingModeCommand", "ShowCustomRulesCommand",
                                 "ShowDnsSettingsCommand", "SetProxyModeCommand"})
            command(vm, QString::fromLatin1(name));
        return vm;
    }

    QQmlPropertyMap* trayVm(bool running, bool withServer)
    {
        auto* vm = new QQmlPropertyMap(&m_owner);
        vm->insert({{"IsConnected", running},
                    {"IsBusy", false},
                    {"ShowsRunning", running},
                    {"StatusText", running ? QStringLiteral("Connected") : QStringLiteral("Not connected")},
                    {"ConnectedDotVisibility", running ? 0 : 1},
                    {"IdleDotVisibility", running ? 1 : 0},
                    {"ServerName", withServer ? QStringLiteral("Tokyo 1") : QString()},
                    {"Protocol", withServer ? QStringLiteral("vless") : QString()},
                    {"ProtocolText", withServer ? QStringLiteral("VLESS") : QString()},
                    {"ProtocolVisibility", withServer ? 0 : 1},
                    {"NodeLabelVisibility", withServer ? 1 : 0},
                    {"IsTunOn", false},
                    {"CanToggleTun", !running},
                    {"IsSystemProxyOn", true},
                    {"CanToggleSystemProxy", true},
                    {"IsSmartRouting", true},
                    {"IsGlobalRouting", false},
                    {"CanChangeRouting", true}});
        for (const char* name : {"ToggleConnectionCommand", "OpenMainWindowCommand", "ExitApplicationCommand", "SelectRoutingCommand"})
            command(vm, QString::fromLatin1(name));
        return vm;
    }

    QQmlPropertyMap* personalizeVm()
    {
        auto* vm = new QQmlPropertyMap(&m_owner);
        vm->insert({{"SelectedThemeIndex", 0},
                    {"SelectedBackdropIndex", 0},
                    {"SelectedLanguageIndex", 0},
                    {"SelectedRegionIndex", 0},
                    {"ShowRestartHint", true},
                    {"ShowLatencyInDetails", true},
                    {"ShowAiUnlockInDetails", true},
                    {"ShowGroupInDetails", false},
                    {"OpenServerFilterPanelOnStartup", false},
                    {"ShowDisplaySettingsUnsavedHint", false},
                    {"IsStartupEnabled", false},
                    {"IsAutoConnect", false},
                    {"IsAutoConnectOnOpen", true},
                    {"SsColor", QColor(QStringLiteral("#22C55E"))},
                    {"VlessColor", QColor(QStringLiteral("#3B82F6"))},
                    {"VmessColor", QColor(QStringLiteral("#A855F7"))},
                    {"Hysteria2Color", QColor(QStringLiteral("#F97316"))},
                    {"FallbackColor", QColor(QStringLiteral("#94A3B8"))},
                    {"HotkeyToggleDisplay", QStringLiteral("Ctrl+Alt+K")},
                    {"HotkeyToggleIsSet", true},
                    {"HotkeyRestoreDisplay", QStringLiteral("Not set")},
                    {"HotkeyRestoreIsSet", false},
                    {"HotkeyRoutingDisplay", QStringLiteral("Ctrl+Shift+R")},
                    {"HotkeyRoutingIsSet", true}});
        command(vm, QStringLiteral("ResetColorsCommand"));
        command(vm, QStringLiteral("DoneCommand"));
        return vm;
    }

    QQuickItem* show(const QString& file, QObject* vm, QSize size, const QVariantMap& extra = {})
    {
        // The windows that host the views give their controls the theme's palette.
        ThemeHelper* theme = ThemeHelper::Instance();
        QPalette palette;
        palette.setColor(QPalette::Window, theme->window());
        palette.setColor(QPalette::WindowText, theme->text());
        palette.setColor(QPalette::Base, theme->surface());
        palette.setColor(QPalette::Text, theme->text());
        palette.setColor(QPalette::Button, theme->surface());
        palette.setColor(QPalette::ButtonText, theme->text());
        palette.setColor(QPalette::Highlight, theme->accent());
        palette.setColor(QPalette::HighlightedText, theme->accentText());
        palette.setColor(QPalette::Mid, theme->border());
        palette.setColor(QPalette::Light, theme->windowAlt());
        palette.setColor(QPalette::Dark, theme->border());
        palette.setColor(QPalette::Midlight, theme->windowAlt());
        palette.setColor(QPalette::ToolTipBase, theme->surface());
        palette.setColor(QPalette::ToolTipText, theme->text());
        QGuiApplication::setPalette(palette);
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(size);
        m_window->setColor(ThemeHelper::Instance()->window());
        QQmlComponent component(m_engine.get(), QmlModule::FileUrl(QStringLiteral("views/") + file));
        EXPECT_FALSE(component.isError()) << component.errorString().toStdString();
        QVariantMap properties = extra;
        properties.insert(QStringLiteral("viewModel"), QVariant::fromValue(vm));
        QObject* object = component.createWithInitialProperties(properties);
        auto* item = qobject_cast<QQuickItem*>(object);
        EXPECT_NE(item, nullptr) << component.errorString().toStdString();
        if (!item)
            return nullptr;
        item->setParent(m_window.get());
        item->setParentItem(m_window->contentItem());
        item->setSize(size);
        m_window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        QTest::qWait(50);
        return item;
    }
    // Items by name anywhere under the view: delegates and popups are found
    // through the item tree, the rest through the object tree.
    static void collect(QObject* object, const QString& name, QList<QObject*>& found, QSet<QObject*>& seen)
    {
        if (!object || seen.contains(object))
            return;
        seen.insert(object);
        if (object->objectName() == name)
            found << object;
        for (QObject* child : object->children())
            collect(child, name, found, seen);
        if (auto* item = qobject_cast<QQuickItem*>(object)) {
            for (QQuickItem* child : item->childItems())
                collect(child, name, found, seen);
        }
    }
    QList<QObject*> findObjects(const QString& name)
    {
        QList<QObject*> found;
        QSet<QObject*> seen;
        collect(m_window.get(), name, found, seen);
        collect(m_window->contentItem(), name, found, seen);
        return found;
    }
    template <typename T = QQuickItem>
    T* find(const QString& name)
    {
        for (QObject* o : findObjects(name)) {
            if (auto* t = qobject_cast<T*>(o))
                return t;
        }
        return nullptr;
    }
    QList<QQuickItem*> findAll(const QString& name)
    {
        QList<QQuickItem*> found;
        for (QObject* o : findObjects(name)) {
            if (auto* item = qobject_cast<QQuickItem*>(o); item && item->isVisible())
                found << item;
        }
        return found;
    }
    void click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {})
    {
        ASSERT_NE(item, nullptr);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_window.get(), button, mods, centre.toPoint());
        QTest::qWait(20);
    }
    void typeText(const QString& text)
    {
        for (QChar c : text)
            QTest::keyClick(m_window.get(), c.toLatin1());
        QTest::qWait(20);
    }
    void shoot(const QString& name)
    {
        QTest::qWait(350); // animations settle
        const QImage image = m_window->grabWindow();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(screenshotDir() + u'/' + name + QStringLiteral(".png")));
    }
    QQuickItem* rowNamed(const QString& name)
    {
        for (QQuickItem* row : findAll(QStringLiteral("ServerItem"))) {
            auto* text = row->findChild<QQuickItem*>(QStringLiteral("NameText"));
            if (text && text->property("text").toString().endsWith(name))
                return row;
        }
        return nullptr;
    }

    QObject m_owner;
    ViewRules m_rules;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QtMessageHandler m_previous = nullptr;
    int m_serverCount = 0;
};

TEST_F(MainViewsTest, LatencyColoursAndTheRingFollowTheRows)
{
    auto* vm = serverListVm(tenServers(), true);
    ASSERT_NE(show(QStringLiteral("ServerListControl.qml"), vm, {420, 760}), nullptr);
    const struct
    {
        const char* name;
        QVariant latency;
    } cases[] = {
        {"HK Premium", 199},
        {"hk", 200},
        {"Singapore", -1},
        {"HTTP relay", 350},
    };
    for (const auto& c : cases) {
        QQuickItem* row = rowNamed(QString::fromUtf8(c.name));
        ASSERT_NE(row, nullptr) << c.name;
        auto* latency = row->findChild<QQuickItem*>(QStringLiteral("LatencyText"));
        ASSERT_NE(latency, nullptr);
        EXPECT_TRUE(latency->isVisible()) << c.name;
        EXPECT_EQ(latency->property("color").value<QColor>(), QColor(ViewRules::latencyColor(c.latency, false))) << c.name;
    }
    QQuickItem* testing = rowNamed(QStringLiteral("SOCKS local"));
    ASSERT_NE(testing, nullptr);
    EXPECT_TRUE(testing->findChild<QQuickItem*>(QStringLiteral("RowProgressRing"))->isVisible());
    EXPECT_FALSE(testing->findChild<QQuickItem*>(QStringLiteral("LatencyText"))->isVisible());
    // A test that starts on a row swaps its latency for the ring.
    auto* visible = qobject_cast<StubServerModel*>(vm->value(QStringLiteral("VisibleServers")).value<QObject*>());
    ASSERT_NE(visible, nullptr);
    visible->m_items[1]->insert(QStringLiteral("IsTestingLatency"), true);
    visible->refreshAll();
    QTest::qWait(20);
    QQuickItem* hkRow = rowNamed(QStringLiteral("HK Premium"));
    EXPECT_FALSE(hkRow->findChild<QQuickItem*>(QStringLiteral("LatencyText"))->isVisible());
    EXPECT_TRUE(hkRow->findChild<QQuickItem*>(QStringLiteral("RowProgressRing"))->isVisible());
}

TEST_F(MainViewsTest, SubmittingTextPrefersTheExactNameThenContains)
{
    auto* vm = serverListVm(tenServers(), false);
    ASSERT_NE(show(QStringLiteral("ServerListControl.qml"), vm, {420, 700}), nullptr);
    auto* box = find(QStringLiteral("ServerSearchBox"));
    ASSERT_NE(box, nullptr);
    click(box);
    typeText(QStringLiteral("HK"));
    EXPECT_EQ(vm->value(QStringLiteral("SearchQuery")).toString(), QStringLiteral("HK"));
    QTest::keyClick(m_window.get(), Qt::Key_Escape); // no suggestion chosen
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    QObject* selected = vm->value(QStringLiteral("SelectedServer")).value<QObject*>();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->property("Name").toString(), QStringLiteral("hk")); // not the earlier "HK Premium"
    EXPECT_EQ(box->property("text").toString(), QStringLiteral("hk"));

    // Text that matches nothing changes nothing.
    box->setProperty("text", QString());
    typeText(QStringLiteral("zzz"));
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    EXPECT_EQ(vm->value(QStringLiteral("SelectedServer")).value<QObject*>(), selected);
}

TEST_F(MainViewsTest, ChoosingASuggestionKeepsTheTypedFilter)
{
    auto* vm = serverListVm(tenServers(), false);
    ASSERT_NE(show(QStringLiteral("ServerListControl.qml"), vm, {420, 700}), nullptr);
    click(find(QStringLiteral("ServerSearchBox")));
    typeText(QStringLiteral("premi"));
    auto* popup = find<QObject>(QStringLiteral("SuggestionPopup"));
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->property("opened").toBool() || popup->property("visible").toBool());
    QTest::keyClick(m_window.get(), Qt::Key_Down);
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    QObject* selected = vm->value(QStringLiteral("SelectedServer")).value<QObject*>();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->property("Name").toString(), QStringLiteral("HK Premium"));
    EXPECT_EQ(find(QStringLiteral("ServerSearchBox"))->property("text").toString(), QStringLiteral("HK Premium"));
    EXPECT_EQ(vm->value(QStringLiteral("SearchQuery")).toString(), QStringLiteral("premi"));
}

TEST_F(MainViewsTest, ContextMenuOpensOnlyForTheSelectedRow)
{
    auto* vm = serverListVm(tenServers(), false);
    ASSERT_NE(show(QStringLiteral("ServerListControl.qml"), vm, {420, 700}), nullptr);
    auto* menu = find<QObject>(QStringLiteral("ServerContextMenu"));
    ASSERT_NE(menu, nullptr);
    click(rowNamed(QStringLiteral("Frankfurt")), Qt::RightButton);
    EXPECT_FALSE(menu->property("visible").toBool());

    click(rowNamed(QStringLiteral("Frankfurt")));
    EXPECT_EQ(vm->value(QStringLiteral("SelectedServer")).value<QObject*>()->property("Name").toString(), QStringLiteral("Frankfurt"));
    click(rowNamed(QStringLiteral("Frankfurt")), Qt::RightButton);
    EXPECT_TRUE(menu->property("visible").toBool());
    shoot(QStringLiteral("ServerList-contextmenu-light-en"));
}

TEST_F(MainViewsTest, DoubleTapSelectsAndSwitchesWhenTheCommandCanRun)
{
    auto* vm = serverListVm(tenServers(), false);
    auto* switchCommand = new StubCommand(vm);
    ASSERT_NE(show(QStringLiteral("ServerListControl.qml"), vm, {420, 700},
                   {{QStringLiteral("switchToSelectedServerCommand"), QVariant::fromValue<QObject*>(switchCommand)}}),
              nullptr);
    QQuickItem* row = rowNamed(QStringLiteral("Singapore"));
    ASSERT_NE(row, nullptr);
    const QPoint centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint();
    QTest::mouseDClick(m_window.get(), Qt::LeftButton, {}, centre);
    QTest::qWait(20);
    EXPECT_EQ(vm->value(QStringLiteral("SelectedServer")).value<QObject*>()->property("Name").toString(), QStringLiteral("Singapore"));
    EXPECT_EQ(switchCommand->runs, 1);

    switchCommand->setCanRun(false);
    QTest::mouseDClick(m_window.get(), Qt::LeftButton, {}, centre);
    QTest::qWait(20);
    EXPECT_EQ(switchCommand->runs, 1);
}

TEST_F(MainViewsTest, DetailMarginAndCopyWithoutAServer)
{
    ASSERT_NE(show(QStringLiteral("ServerDetailControl.qml"), detailVm(false, false), {460, 620}), nullptr);
    EXPECT_FALSE(find(QStringLiteral("CopyShareLinkButton"))->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("GroupRow"))->isVisible());
    const auto gap = [this] {
        QQuickItem* latency = find(QStringLiteral("LatencySection"));
        QQuickItem* ai = find(QStringLiteral("AiSection"));
        return ai->y() - (latency->y() + latency->height());
    };
    const qreal collapsedGap = gap();

    ASSERT_NE(show(QStringLiteral("ServerDetailControl.qml"), detailVm(true, false), {460, 620}), nullptr);
    EXPECT_TRUE(find(QStringLiteral("CopyShareLinkButton"))->isEnabled());
    // Group row hidden: the AI section keeps 16 more than the column's spacing.
    EXPECT_DOUBLE_EQ(collapsedGap, gap());
    EXPECT_DOUBLE_EQ(gap(), 12 + 16);
    // The name is shown as plain text, markup and all.
    EXPECT_TRUE(find(QStringLiteral("SelectedNameText"))->property("text").toString().contains(QStringLiteral("<b>")));
    EXPECT_EQ(find(QStringLiteral("SelectedNameText"))->property("textFormat").toInt(), int(Qt::PlainText));
}

TEST_F(MainViewsTest, AiLinksOpenThroughTheLauncher)
{
    ASSERT_NE(show(QStringLiteral("ServerDetailControl.qml"), detailVm(true, true), {460, 620}), nullptr);
    QQuickItem* root = m_window->contentItem()->childItems().value(0);
    ASSERT_NE(root, nullptr);
    m_engine->globalObject().setProperty(QStringLiteral("__opened"), m_engine->newArray());
    root->setProperty("launcher", QVariant::fromValue(m_engine->evaluate(QStringLiteral("(function (u) { __opened.push(u) })"))));
    click(find(QStringLiteral("ClaudeLinkButton")));
    const QJSValue list = m_engine->globalObject().property(QStringLiteral("__opened"));
    ASSERT_EQ(list.property(QStringLiteral("length")).toInt(), 1);
    EXPECT_EQ(list.property(0).toString(), QStringLiteral("https://claude.ai/"));
}

TEST_F(MainViewsTest, TunSwitchSpringsBackWhenTheViewModelSetsItBack)
{
    auto* vm = controlPanelVm(false);
    // The elevation flow: the view model switches TUN mode back off at once.
    QStringList writes;
    QObject::connect(vm, &QQmlPropertyMap::valueChanged, vm, [vm, &writes](const QString& key, const QVariant& value) {
        if (key == QLatin1String("IsTunMode") && value.toBool()) {
            writes << key;
            vm->insert(key, false);
        }
    });
    ASSERT_NE(show(QStringLiteral("ControlPanelControl.qml"), vm, {520, 160}), nullptr);
    auto* tun = find(QStringLiteral("TunSwitch"));
    ASSERT_NE(tun, nullptr);
    click(tun);
    EXPECT_EQ(writes.size(), 1);
    EXPECT_FALSE(tun->property("checked").toBool());
    EXPECT_FALSE(vm->value(QStringLiteral("IsTunMode")).toBool());
    // Later changes of the view model still reach the switch.
    vm->insert(QStringLiteral("IsTunMode"), true);
    QTest::qWait(10);
    EXPECT_TRUE(tun->property("checked").toBool());
}

TEST_F(MainViewsTest, ControlPanelMenuFollowsBuiltInConfiguration)
{
    auto* vm = controlPanelVm(true);
    vm->insert(QStringLiteral("IsBuiltInConfigEnabled"), false);
    ASSERT_NE(show(QStringLiteral("ControlPanelControl.qml"), vm, {520, 160}), nullptr);
    auto* port = find<QObject>(QStringLiteral("LocalPortItem"));
    ASSERT_NE(port, nullptr);
    EXPECT_FALSE(port->property("enabled").toBool());
    auto* startStop = find(QStringLiteral("StartStopButton"));
    click(startStop);
    auto* cmd = vm->value(QStringLiteral("StartStopCommand")).value<StubCommand*>();
    EXPECT_EQ(cmd->runs, 1);
    EXPECT_TRUE(startStop->property("checked").toBool()); // still what the view model says
}

TEST_F(MainViewsTest, TrayPanelDisabledStatesAndRoutingResync)
{
    auto* vm = trayVm(true, true);
    ASSERT_NE(show(QStringLiteral("TrayPanelControl.qml"), vm, {320, 300}), nullptr);
    auto* tun = find(QStringLiteral("TunSwitch"));
    ASSERT_NE(tun, nullptr);
    EXPECT_FALSE(tun->isEnabled());
    click(tun);
    EXPECT_FALSE(vm->value(QStringLiteral("IsTunOn")).toBool());
    EXPECT_FALSE(tun->property("checked").toBool());

    auto* global = find(QStringLiteral("GlobalRoutingButton"));
    ASSERT_NE(global, nullptr);
    click(global);
    auto* select = vm->value(QStringLiteral("SelectRoutingCommand")).value<StubCommand*>();
    EXPECT_EQ(select->lastParameter.toString(), QStringLiteral("global"));
    // The view model kept smart routing: the buttons show that again.
    EXPECT_FALSE(global->property("checked").toBool());
    EXPECT_TRUE(find(QStringLiteral("SmartRoutingButton"))->property("checked").toBool());

    // A connect command that cannot run dims the glyph.
    auto* toggle = vm->value(QStringLiteral("ToggleConnectionCommand")).value<StubCommand*>();
    toggle->setCanRun(false);
    QTest::qWait(10);
    EXPECT_FALSE(find(QStringLiteral("ConnectButton"))->isEnabled());
    EXPECT_DOUBLE_EQ(find(QStringLiteral("ConnectionGlyph"))->opacity(), 0.4);
}

TEST_F(MainViewsTest, TrayGlyphMorphsOnlyOnAChangeOfState)
{
    auto* vm = trayVm(false, false);
    QQuickItem* root = show(QStringLiteral("TrayPanelControl.qml"), vm, {320, 300});
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(root->property("glyphShowsStop").toBool());
    vm->insert(QStringLiteral("IsConnected"), true);
    QTest::qWait(10);
    EXPECT_TRUE(root->property("glyphShowsStop").toBool());
    EXPECT_LT(root->property("morph").toDouble(), 1.0); // morphing
    QTest::qWait(400);
    EXPECT_DOUBLE_EQ(root->property("morph").toDouble(), 1.0);
    root->setProperty("animationsEnabled", false);
    vm->insert(QStringLiteral("IsConnected"), false);
    QTest::qWait(10);
    EXPECT_FALSE(root->property("glyphShowsStop").toBool());
    EXPECT_DOUBLE_EQ(root->property("morph").toDouble(), 1.0); // snapped
}

TEST_F(MainViewsTest, SettingsPageBindsAndRaisesItsActions)
{
    auto* vm = personalizeVm();
    QQuickItem* root = show(QStringLiteral("PersonalizeControl.qml"), vm, {720, 1700});
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(find(QStringLiteral("AutoConnectCheck"))->isEnabled());
    click(find(QStringLiteral("StartupSwitch")));
    EXPECT_TRUE(vm->value(QStringLiteral("IsStartupEnabled")).toBool());
    EXPECT_TRUE(find(QStringLiteral("AutoConnectCheck"))->isEnabled());

    QSignalSpy spy(root, SIGNAL(hotkeyRecordRequested(int)));
    click(find(QStringLiteral("HotkeyButton2")));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 2);
    EXPECT_TRUE(find(QStringLiteral("HotkeyNotSet2"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("HotkeyNotSet1"))->isVisible());

    // The page reports results in its message bar.
    QMetaObject::invokeMethod(root, "showInfo", Q_ARG(QVariant, 2), Q_ARG(QVariant, QStringLiteral("Blocked")),
                              Q_ARG(QVariant, QStringLiteral("<b>not bold</b>")));
    EXPECT_TRUE(find(QStringLiteral("MessageBar"))->isVisible());

    // Hex text of a colour, and a nonsense stored colour falls back.
    EXPECT_EQ(find(QStringLiteral("Hex_SsColor"))->property("text").toString(), QStringLiteral("#22C55E"));
    EXPECT_EQ(ViewRules::colorOrFallback(QStringLiteral("nonsense"), QStringLiteral("#94A3B8")), QStringLiteral("#94A3B8"));
}

class MainViewsScreenshots : public MainViewsTest
{
public:
    void TestBody() override {}
    void all(const QString& language)
    {
        for (const QString& theme : {QStringLiteral("Light"), QStringLiteral("Dark")}) {
            ThemeHelper::Instance()->applyTheme(theme);
            const QString suffix = u'-' + theme.toLower() + u'-' + language;

            auto* list = serverListVm(tenServers(), true);
            auto* servers = qobject_cast<StubServerModel*>(list->value(QStringLiteral("Servers")).value<QObject*>());
            list->insert(QStringLiteral("SelectedServer"), QVariant::fromValue<QObject*>(servers->m_items[0]));
            auto* chips = qobject_cast<StubServerModel*>(list->value(QStringLiteral("GroupChips")).value<QObject*>());
            list->insert(QStringLiteral("SelectedChip"), QVariant::fromValue<QObject*>(chips->m_items[0]));
            ASSERT_NE(show(QStringLiteral("ServerListControl.qml"), list, {400, 720}), nullptr);
            shoot(QStringLiteral("ServerList-ten") + suffix);
            ASSERT_NE(show(QStringLiteral("ServerListControl.qml"), serverListVm({}, false), {400, 400}), nullptr);
            shoot(QStringLiteral("ServerList-empty") + suffix);
            ASSERT_NE(show(QStringLiteral("ServerListControl.qml"), serverListVm(longNames(), true), {400, 480}), nullptr);
            shoot(QStringLiteral("ServerList-long") + suffix);

            ASSERT_NE(show(QStringLiteral("ServerDetailControl.qml"), detailVm(true, true), {460, 620}), nullptr);
            shoot(QStringLiteral("ServerDetail-server") + suffix);
            ASSERT_NE(show(QStringLiteral("ServerDetailControl.qml"), detailVm(false, false), {460, 620}), nullptr);
            shoot(QStringLiteral("ServerDetail-none") + suffix);

            ASSERT_NE(show(QStringLiteral("ControlPanelControl.qml"), controlPanelVm(true), {520, 130}), nullptr);
            shoot(QStringLiteral("ControlPanel-running") + suffix);
            ASSERT_NE(show(QStringLiteral("ControlPanelControl.qml"), controlPanelVm(false), {520, 130}), nullptr);
            shoot(QStringLiteral("ControlPanel-idle") + suffix);

            ASSERT_NE(show(QStringLiteral("TrayPanelControl.qml"), trayVm(true, true), {320, 280}), nullptr);
            shoot(QStringLiteral("TrayPanel-running") + suffix);
            ASSERT_NE(show(QStringLiteral("TrayPanelControl.qml"), trayVm(false, false), {320, 280}), nullptr);
            shoot(QStringLiteral("TrayPanel-idle") + suffix);

            const QVariantList languages{QVariantMap{{"displayKey", QStringLiteral("Language_FollowSystem")}},
                                         QVariantMap{{"displayName", QStringLiteral("English")}},
                                         QVariantMap{{"displayName", QStringLiteral("简体中文")}}};
            ASSERT_NE(show(QStringLiteral("PersonalizeControl.qml"), personalizeVm(), {720, 1500},
                           {{QStringLiteral("languageOptions"), languages}}),
                      nullptr);
            shoot(QStringLiteral("Personalize") + suffix);
        }
    }
};

TEST(MainViewsScreenshotTest, EveryViewInEnglish)
{
    MainViewsScreenshots::SetUpTestSuite();
    Loc::SetPrimaryLanguageOverride(QStringLiteral("en-US"));
    if (Loc::CurrentLanguage() != QLatin1String("en-US"))
        GTEST_SKIP() << "the language was chosen earlier in this process";
    MainViewsScreenshots t;
    t.SetUp();
    t.all(QStringLiteral("en-US"));
    t.TearDown();
}

TEST(MainViewsScreenshotTest, EveryViewInChinese)
{
    Loc::SetPrimaryLanguageOverride(QStringLiteral("zh-CN"));
    if (Loc::CurrentLanguage() != QLatin1String("zh-CN"))
        GTEST_SKIP() << "the language was chosen earlier in this process";
    MainViewsScreenshots::SetUpTestSuite();
    MainViewsScreenshots t;
    t.SetUp();
    t.all(QStringLiteral("zh-CN"));
    t.TearDown();
}

#else

#include <gtest/gtest.h>

TEST(MainViewsTest, NeedsTheQmlModule)
{
    GTEST_SKIP() << "the QML module of the app is not part of this build";
}

#endif

#include "MainViewsTest.moc"

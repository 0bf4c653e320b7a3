/*
 * Gives the server list tests a ServerListViewModel over an emptied data folder, with helpers to
 * fill it and read it back. Data goes through the real store: load() writes servers and settings
 * to disk, has the view model read them, then waits until the selection is saved. The string list
 * helpers turn servers and chips into names and keys, so that a test can compare whole orders in
 * one expectation. The view model works on the store and the dialog fake held here, so both have
 * to exist before it and be released after it.
 */
#pragma once

#include "fakes/FakeDialogService.h"
#include "fakes/TestEditorViewModels.h"
#include "models/AppSettings.h"
#include "models/ServerEntry.h"
#include "models/SubscriptionEntry.h"
#include "storage/AppPaths.h"
#include "storage/SettingsService.h"
#include "viewmodels/ServerListViewModel.h"

#include "ViewModelTestSupport.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

using ServerPtr = std::shared_ptr<ServerEntry>;
using SubscriptionPtr = std::shared_ptr<SubscriptionEntry>;

// A server list on a fresh data folder, with the real settings store and a
// scripted dialog service.
class ServerListFixture : public ::testing::Test
{
protected:
    ServerListFixture()
    {
        // The folder is emptied before the store is made, so nothing an earlier test wrote can be
        // read back.
        QDir(AppPaths::DataDirectory()).removeRecursively();
        settings = std::make_unique<SettingsService>();
        vm = std::make_unique<ServerListViewModel>(dialogs, *settings, nullptr, nullptr, editors);
    }
    // The store outlives the view model's last save, as in the program.
    ~ServerListFixture() override
    {
        settle();
        vm.reset();
        QCoreApplication::processEvents();
    }

    // Lets queued work (selection saves, detached refreshes) finish.
    void settle()
    {
        // A missing view model counts as idle, so this may also be called after vm.reset(). The
        // event pass that follows serves queued work that the pending flag doesn't cover.
        TestAwait::spinUntil([this]() { return !vm || !vm->IsSelectionSavePending(); }, 5000);
        QCoreApplication::processEvents();
    }

    static ServerPtr server(const QString& name, const QString& subscriptionId = QString(),
                            const QString& protocol = QStringLiteral("trojan"))
    {
        auto s = std::make_shared<ServerEntry>();
        s->SetName(name);
        // The host comes from the name in lower case: "A" gives "a.example".
        s->SetHost(name.toLower() + QStringLiteral(".example"));
        s->SetPort(443);
        s->SetProtocol(protocol);
        s->SetPassword(QStringLiteral("pw"));
        if (!subscriptionId.isEmpty())
            s->SetSubscriptionId(subscriptionId);
        return s;
    }

    static SubscriptionPtr subscription(const QString& id, const QString& name, const QString& url = QString())
    {
        auto s = std::make_shared<SubscriptionEntry>();
        s->SetId(id);
        s->SetName(name);
        s->SetUrl(url);
        return s;
    }

    // Stores servers and subscriptions as the program would find them, then loads.
    void load(const QList<ServerPtr>& servers, const QList<SubscriptionPtr>& subscriptions = {})
    {
        // Both writes come before LoadServersAsync(), which picks the servers, the chips and the
        // selection from what is stored. An empty subscription list leaves the stored
        // subscriptions as they are.
        TestAwait::run(settings->SaveServersAsync(servers));
        auto s = TestAwait::run(settings->LoadSettingsAsync());
        if (!subscriptions.isEmpty())
            s->Subscriptions = subscriptions;
        TestAwait::run(settings->SaveSettingsAsync(s));
        TestAwait::run(vm->LoadServersAsync());
        settle();
    }

    static QStringList names(const QList<ServerPtr>& list)
    {
        QStringList out;
        for (const ServerPtr& s : list)
            out << s->nameText();
        return out;
    }
    QStringList visible() const { return names(vm->VisibleServers()->items()); }
    QStringList all() const { return names(vm->Servers()->items()); }
    QStringList chips() const
    {
        QStringList out;
        for (const auto& c : vm->GroupChips()->items())
            out << ServerGroupChip::ChipKey(c.get()).value_or(QStringLiteral("<null>"));
        return out;
    }
    // Gives the object the list holds now, which after load() is not the one passed in. The first
    // match wins where names repeat, and an unknown name gives null.
    ServerPtr byName(const QString& name) const
    {
        for (const ServerPtr& s : *vm->Servers()) {
            if (s->nameText() == name)
                return s;
        }
        return nullptr;
    }
    // The names in servers.json as a fresh store reads them.
    static QStringList storedNames()
    {
        SettingsService fresh;
        return names(TestAwait::run(fresh.LoadServersAsync()));
    }

    FakeDialogService dialogs;
    std::unique_ptr<SettingsService> settings;
    std::shared_ptr<TestEditorViewModels> editors = std::make_shared<TestEditorViewModels>();
    // Declared last, so it is destroyed first even without the explicit reset.
    std::unique_ptr<ServerListViewModel> vm;
};

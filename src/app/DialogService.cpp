#include "app/DialogService.h"

#include "app/AppLog.h"
#include "app/DialogBuilders.h"
#include "app/DialogWaiter.h"
#include "models/InvalidOperationError.h"
#include "system/Loc.h"

#include <QCoroSignal>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <stdexcept>

namespace {
const QString DialogsBase = QStringLiteral("qrc:/qt/qml/Pelagon/dialogs/");

QVariantMap messageProperties(const DialogBuilders::MessageDialogSpec& spec)
{
    return {
        {QStringLiteral("title"), spec.Title},
        {QStringLiteral("message"), spec.Message},
        {QStringLiteral("primaryText"), spec.PrimaryText},
        {QStringLiteral("closeText"), spec.CloseText},
        {QStringLiteral("primaryIsDefault"), spec.PrimaryIsDefault},
        {QStringLiteral("danger"), spec.Danger},
    };
}

// The dialogs whose forms are not on screen yet fail their task plainly
// instead of pretending the user cancelled.
[[noreturn]] void notAvailable(const char* operation)
{
    throw std::logic_error(std::string(operation) + ": this dialog is not available yet");
}
} // namespace

DialogService::DialogService(QQmlEngine* engine, RootProvider provider, QObject* parent)
    : QObject(parent), m_engine(engine), m_provider(std::move(provider))
{
}

DialogService::~DialogService() = default;

QQuickWindow* DialogService::XamlRoot() const
{
    QQuickWindow* window = m_provider ? m_provider() : nullptr;
    if (!window || !window->contentItem())
        throw InvalidOperationError("XamlRoot not available.");
    return window;
}

QQuickWindow* DialogService::TargetWindow(QObject* root) const
{
    if (auto* window = qobject_cast<QQuickWindow*>(root))
        return window;
    if (auto* item = qobject_cast<QQuickItem*>(root); item && item->window())
        return item->window();
    return XamlRoot();
}

QCoro::Task<std::tuple<int, QString>> DialogService::ShowAsync(QString file, QVariantMap properties,
                                                               QQuickWindow* window)
{
    QQmlComponent component(m_engine, QUrl(DialogsBase + file));
    if (component.isError())
        throw std::runtime_error(component.errorString().toStdString());
    properties.insert(QStringLiteral("parent"), QVariant::fromValue<QObject*>(window->contentItem()));
    QObject* dialog = component.createWithInitialProperties(properties);
    if (!dialog)
        throw std::runtime_error(component.errorString().toStdString());
    QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
    dialog->setParent(window->contentItem());

    auto waiter = std::make_unique<DialogWaiter>();
    const bool withText = dialog->metaObject()->indexOfSignal("closedWith(int,QString)") >= 0;
    if (withText)
        connect(dialog, SIGNAL(closedWith(int,QString)), waiter.get(), SLOT(finishWithText(int,QString)));
    else
        connect(dialog, SIGNAL(closedWith(int)), waiter.get(), SLOT(finish(int)));
    DialogWaiter* raw = waiter.get();
    connect(dialog, &QObject::destroyed, raw, [raw] { raw->finish(0); });

    m_current = dialog;
    QMetaObject::invokeMethod(dialog, "open");
    emit dialogOpened(dialog);
    std::tuple<int, QString> result{0, QString()};
    if (!raw->isFinished())
        result = co_await qCoro(raw, &DialogWaiter::finished);
    dialog->deleteLater();
    co_return result;
}

QCoro::Task<std::optional<QString>> DialogService::ShowImportLinkDialogAsync()
{
    QQuickWindow* window = XamlRoot();
    const auto [button, text] = co_await ShowAsync(QStringLiteral("ImportLinkDialog.qml"), {}, window);
    co_return DialogBuilders::ImportLinkResult(button == 1, text);
}

QCoro::Task<bool> DialogService::ShowConfirmationAsync(QString title, QString message,
                                                       std::optional<QString> primaryText,
                                                       std::optional<QString> closeText, bool danger, QObject* root)
{
    QQuickWindow* window = TargetWindow(root);
    const DialogBuilders::MessageDialogSpec spec =
        DialogBuilders::Confirmation(title, message, primaryText, closeText, danger);
    const auto [button, text] = co_await ShowAsync(QStringLiteral("MessageDialog.qml"), messageProperties(spec), window);
    Q_UNUSED(text);
    co_return button == 1;
}

QCoro::Task<void> DialogService::ShowErrorAsync(QString title, QString message, QObject* root)
{
    QQuickWindow* window = TargetWindow(root);
    const auto spec = DialogBuilders::Error(title, message);
    co_await ShowAsync(QStringLiteral("MessageDialog.qml"), messageProperties(spec), window);
}

QCoro::Task<std::shared_ptr<SubscriptionEntry>>
DialogService::ShowSubscriptionsDialogAsync(ManageSubscriptionsViewModel*)
{
    XamlRoot();
    notAvailable("ShowSubscriptionsDialogAsync");
    co_return {};
}

QCoro::Task<DialogService::ServerPtr> DialogService::ShowEditServerDialogAsync(ServerPtr)
{
    XamlRoot();
    notAvailable("ShowEditServerDialogAsync");
    co_return {};
}

QCoro::Task<DialogService::ServerPtr> DialogService::ShowChainProxyDialogAsync(ServerList, ServerPtr)
{
    XamlRoot();
    notAvailable("ShowChainProxyDialogAsync");
    co_return {};
}

QCoro::Task<std::optional<LocalPortChoice>> DialogService::ShowEditPortDialogAsync(int, bool)
{
    XamlRoot();
    notAvailable("ShowEditPortDialogAsync");
    co_return std::nullopt;
}

QCoro::Task<bool> DialogService::ShowTunConfirmationDialogAsync(std::shared_ptr<AppSettings>)
{
    XamlRoot();
    notAvailable("ShowTunConfirmationDialogAsync");
    co_return false;
}

QCoro::Task<HotkeyRecorderResult> DialogService::ShowHotkeyRecorderDialogAsync(QString, int, int)
{
    XamlRoot();
    notAvailable("ShowHotkeyRecorderDialogAsync");
    co_return HotkeyRecorderResult{};
}

QCoro::Task<void> DialogService::ShowProgressBarDialogAsync(QString, ProgressWork, QObject* root)
{
    TargetWindow(root);
    notAvailable("ShowProgressBarDialogAsync");
    co_return;
}

QCoro::Task<void> DialogService::ShowShareLinkDialogAsync(QString, QString)
{
    XamlRoot();
    notAvailable("ShowShareLinkDialogAsync");
    co_return;
}

QCoro::Task<bool> DialogService::ShowUpdateConfirmDialogAsync(QVersionNumber, QStringList)
{
    XamlRoot();
    notAvailable("ShowUpdateConfirmDialogAsync");
    co_return false;
}

QCoro::Task<bool> DialogService::ShowDnsSettingsDialogAsync(std::shared_ptr<AppSettings>, bool)
{
    XamlRoot();
    notAvailable("ShowDnsSettingsDialogAsync");
    co_return false;
}

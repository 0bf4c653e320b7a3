/*
 * Shows the application's QML dialogs and turns the way each one closed into a typed result. A
 * public call picks the window, prepares a model or plain properties, waits in ShowAsync for a
 * button number and text, and then lets the model or form decide what is returned. Button 1 is the
 * primary button, and 0 also stands for a dialog that was destroyed without an answer. The models
 * belong to the waiting coroutine, which must keep them until the dialog's own deletion has been
 * queued.
 */
#include "app/DialogService.h"

#include "app/AddRuleDialogModel.h"
#include "app/AppLog.h"
#include "app/ChainProxyDialogModel.h"
#include "app/DialogBuilders.h"
#include "app/DialogFormTypes.h"
#include "app/DialogWaiter.h"
#include "app/DnsSettingsDialogModel.h"
#include "app/LocalPortDialogModel.h"
#include "app/QtFilePicker.h"
#include "app/ServerEditorDialogModel.h"
#include "app/SubscriptionsDialogModel.h"
#include "app/SystemClipboard.h"
#include "app/TunConfirmationDialogModel.h"
#include "models/AppSettings.h"
#include "models/CustomRoutingRule.h"
#include "models/InvalidOperationError.h"
#include "models/SubscriptionEntry.h"
#include "platform/linux/LinuxNetworkInterfaces.h"
#include "system/Loc.h"
#include "system/TunService.h"
#include "viewmodels/ManageSubscriptionsViewModel.h"
#include "viewmodels/forms/ShareLinkForm.h"
#include "viewmodels/forms/UpdateConfirmForm.h"

#include <QCoroSignal>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <stdexcept>

namespace {
// File names are appended directly, so the trailing slash is needed.
const QString DialogsBase = QStringLiteral("qrc:/qt/qml/Pelagon/dialogs/");

// The keys are the property names that MessageDialog.qml is created with, so a rename has to be
// made on both sides.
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

// A dialog's model outlives the dialog's last binding: both go with the event
// loop, the dialog first.
struct LaterDeleter
{
    void operator()(QObject* object) const { object->deleteLater(); }
};
template <typename T>
using DialogModel = std::unique_ptr<T, LaterDeleter>;

} // namespace

DialogService::DialogService(QQmlEngine* engine, RootProvider provider, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_provider(std::move(provider))
    , m_lanAddress([] { return TunService::GetLanDisplayAddress(); })
    , m_systemInterfaces(std::make_unique<LinuxNetworkInterfaces>())
    , m_systemPicker(std::make_unique<QtFilePicker>())
{
    // The raw pointers are what the dialogs use; they start at the built-in objects owned here.
    // FilePickerOver compares m_picker with the owned one to tell whether it is still the built-in
    // picker.
    m_interfaces = m_systemInterfaces.get();
    m_picker = m_systemPicker.get();
}

DialogService::~DialogService() = default;

QQuickWindow* DialogService::XamlRoot() const
{
    // The provider is asked on each call and the window is not cached, so a window made later is
    // picked up. No provider, no window and a window without a content item all throw, and in the
    // coroutines here that error reaches the caller when the task is awaited.
    QQuickWindow* window = m_provider ? m_provider() : nullptr;
    if (!window || !window->contentItem())
        throw InvalidOperationError("XamlRoot not available.");
    return window;
}

QQuickWindow* DialogService::TargetWindow(QObject* root) const
{
    // Tried in order: the root as a window, then the window an item sits in, then the provider's
    // window. A null root, or an item that is in no window yet, lands on the last and may throw
    // there.
    if (auto* window = qobject_cast<QQuickWindow*>(root))
        return window;
    if (auto* item = qobject_cast<QQuickItem*>(root); item && item->window())
        return item->window();
    return XamlRoot();
}

// Creates the dialog from its file, opens it over the window and waits for its closedWith signal.
// The result is the button number and, for dialogs that send one, a text; for the others the text
// carries nothing. A QML file that cannot be loaded or created throws with the component's error
// text.
QCoro::Task<std::tuple<int, QString>> DialogService::ShowAsync(QString file, QVariantMap properties, QQuickWindow* window)
{
    QQmlComponent component(m_engine, QUrl(DialogsBase + file));
    if (component.isError())
        throw std::runtime_error(component.errorString().toStdString());
    // The dialog needs a visual parent as it is created, which is why this goes in with the
    // initial properties; the QObject parent set further down is a separate matter of lifetime.
    properties.insert(QStringLiteral("parent"), QVariant::fromValue<QObject*>(window->contentItem()));
    QObject* dialog = component.createWithInitialProperties(properties);
    if (!dialog)
        throw std::runtime_error(component.errorString().toStdString());
    // C++ ownership keeps the QML garbage collector from deleting an open dialog. The QObject
    // parent then makes it go with the window's content if the window is destroyed first.
    QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
    dialog->setParent(window->contentItem());

    auto waiter = std::make_unique<DialogWaiter>();
    // Dialogs declare closedWith either with a button alone or with a button and a text. The
    // string-based connect needs the exact signature, so the meta-object is asked which one
    // exists; indexOfSignal gives -1 when it is missing.
    const bool withText = dialog->metaObject()->indexOfSignal("closedWith(int,QString)") >= 0;
    if (withText)
        connect(dialog, SIGNAL(closedWith(int, QString)), waiter.get(), SLOT(finishWithText(int, QString)));
    else
        connect(dialog, SIGNAL(closedWith(int)), waiter.get(), SLOT(finish(int)));
    DialogWaiter* raw = waiter.get();
    // Without this, a dialog that goes with its window would leave the coroutine waiting forever.
    // The waiter is the connection's context, so the lambda is dropped once the waiter is gone and
    // cannot use a dangling pointer.
    connect(dialog, &QObject::destroyed, raw, [raw] { raw->finish(0); });

    m_current = dialog;
    // All the connections are in place before the dialog opens, so even a dialog that closes at
    // once is noticed. The call goes by name because the dialog is known here only as a QObject.
    QMetaObject::invokeMethod(dialog, "open");
    emit dialogOpened(dialog);
    // The dialog may go with its window while it is awaited; then this resumes
    // from its destruction and must not touch it again.
    QPointer<QObject> shown = dialog;
    std::tuple<int, QString> result{0, QString()};
    // A dialog can already have ended during open or in a dialogOpened handler. The finished
    // signal has then passed, and waiting for it would not return.
    if (!raw->isFinished())
        result = co_await qCoro(raw, &DialogWaiter::finished);
    if (shown)
        shown->deleteLater();
    co_return result;
}

QCoro::Task<std::optional<QString>> DialogService::ShowImportLinkDialogAsync()
{
    QQuickWindow* window = XamlRoot();
    const auto [button, text] = co_await ShowAsync(QStringLiteral("ImportLinkDialog.qml"), {}, window);
    // A confirmed but blank box gives the same empty result as a cancel.
    co_return DialogBuilders::ImportLinkResult(button == 1, text);
}

QCoro::Task<bool> DialogService::ShowConfirmationAsync(QString title, QString message, std::optional<QString> primaryText,
                                                       std::optional<QString> closeText, bool danger, QObject* root)
{
    QQuickWindow* window = TargetWindow(root);
    const DialogBuilders::MessageDialogSpec spec = DialogBuilders::Confirmation(title, message, primaryText, closeText, danger);
    const auto [button, text] = co_await ShowAsync(QStringLiteral("MessageDialog.qml"), messageProperties(spec), window);
    Q_UNUSED(text);
    // The close button, a dismissal and a vanished window all count as "no".
    co_return button == 1;
}

QCoro::Task<void> DialogService::ShowErrorAsync(QString title, QString message, QObject* root)
{
    QQuickWindow* window = TargetWindow(root);
    const auto spec = DialogBuilders::Error(title, message);
    // The answer is dropped, as there is only one way out; the wait just holds the caller until
    // the message is gone.
    co_await ShowAsync(QStringLiteral("MessageDialog.qml"), messageProperties(spec), window);
}

QCoro::Task<std::shared_ptr<SubscriptionEntry>> DialogService::ShowSubscriptionsDialogAsync(ManageSubscriptionsViewModel* viewModel)
{
    QQuickWindow* window = XamlRoot();
    if (!viewModel)
        throw std::invalid_argument("ShowSubscriptionsDialogAsync: no view model");
    // The model follows the view model's changes for the buttons; going with
    // the dialog, it lets go of them in every case.
    DialogModel<SubscriptionsDialogModel> model(new SubscriptionsDialogModel(viewModel));
    // Both objects reach QML as plain pointers. The view model is also used after the wait, so the
    // caller must keep it alive until this task ends.
    const QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue(model.get())},
                                 {QStringLiteral("viewModel"), QVariant::fromValue(viewModel)}};
    const auto [button, text] = co_await ShowAsync(QStringLiteral("SubscriptionsDialog.qml"), properties, window);
    Q_UNUSED(text);
    // The button alone does not decide: the model says whether this close means a new
    // subscription, and only then is one created. Otherwise the result is null.
    co_return model->createsSubscription(button == 1) ? viewModel->CreateSubscription() : nullptr;
}

QCoro::Task<DialogService::ServerPtr> DialogService::ShowEditServerDialogAsync(ServerPtr server)
{
    QQuickWindow* window = XamlRoot();
    DialogModel<ServerEditorDialogModel> model(new ServerEditorDialogModel(std::move(server)));
    const QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue(model.get())}};
    const auto [button, text] = co_await ShowAsync(QStringLiteral("ServerEditorDialog.qml"), properties, window);
    Q_UNUSED(text);
    // Only Save writes: the edited entry is left untouched by anything else.
    co_return button == 1 ? model->save() : ServerPtr();
}

QCoro::Task<DialogService::ServerPtr> DialogService::ShowChainProxyDialogAsync(ServerList allServers, ServerPtr server)
{
    QQuickWindow* window = XamlRoot();
    // The model gets the server list along with the entry; any close other than the primary button
    // gives null.
    DialogModel<ChainProxyDialogModel> model(new ChainProxyDialogModel(allServers, server));
    const QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue(model.get())}};
    const auto [button, text] = co_await ShowAsync(QStringLiteral("ChainProxyDialog.qml"), properties, window);
    Q_UNUSED(text);
    co_return button == 1 ? model->saved() : ServerPtr();
}

QCoro::Task<std::optional<LocalPortChoice>> DialogService::ShowEditPortDialogAsync(int port, bool allowLan)
{
    QQuickWindow* window = XamlRoot();
    // The LAN address is looked up once as the dialog is built, so a network change while it is
    // open is not shown. Without a lookup function the model gets no address.
    DialogModel<LocalPortDialogModel> model(new LocalPortDialogModel(port, allowLan, m_lanAddress ? m_lanAddress() : std::nullopt));
    const QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue(model.get())}};
    const auto [button, text] = co_await ShowAsync(QStringLiteral("EditPortDialog.qml"), properties, window);
    Q_UNUSED(text);
    // The form is asked on a cancel too, and it decides what that close returns.
    co_return model->form().Result(button == 1 ? DialogButton::Primary : DialogButton::Close);
}

QCoro::Task<bool> DialogService::ShowTunConfirmationDialogAsync(std::shared_ptr<AppSettings> settings)
{
    QQuickWindow* window = XamlRoot();
    if (!settings)
        throw std::invalid_argument("ShowTunConfirmationDialogAsync: no settings");
    DialogModel<TunConfirmationDialogModel> model(new TunConfirmationDialogModel(*settings, m_interfaces));
    const QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue(model.get())}};
    const auto [button, text] = co_await ShowAsync(QStringLiteral("TunConfirmationDialog.qml"), properties, window);
    Q_UNUSED(text);
    // The form sees every close, confirmed or not, together with the caller's settings object. The
    // shared pointer is a parameter of this coroutine, which keeps the settings alive through the
    // wait.
    co_return model->form().Close(button == 1 ? DialogButton::Primary : DialogButton::Close, *settings);
}

QCoro::Task<HotkeyRecorderResult> DialogService::ShowHotkeyRecorderDialogAsync(QString title, int modifiers, int virtualKey)
{
    QQuickWindow* window = XamlRoot();
    DialogModel<HotkeyRecorderForm> form(new HotkeyRecorderForm(modifiers, virtualKey));
    const QVariantMap properties{{QStringLiteral("form"), QVariant::fromValue(form.get())}, {QStringLiteral("title"), title}};
    const auto [button, text] = co_await ShowAsync(QStringLiteral("HotkeyRecorderDialog.qml"), properties, window);
    Q_UNUSED(text);
    // This dialog has two answers besides closing: 1 is Primary, 2 is Secondary, and anything
    // else, including the 0 of a destroyed dialog, is Close.
    const DialogButton pressed = button == 1 ? DialogButton::Primary : button == 2 ? DialogButton::Secondary : DialogButton::Close;
    co_return form->Result(pressed);
}

QCoro::Task<void> DialogService::ShowProgressBarDialogAsync(QString title, ProgressWork work, QObject* root)
{
    QQuickWindow* window = TargetWindow(root);
    DialogModel<ProgressDialogForm> form(new ProgressDialogForm);
    const QVariantMap properties{{QStringLiteral("form"), QVariant::fromValue(form.get())}, {QStringLiteral("title"), title}};
    // The dialog opens at once; the form ends the wait when the dialog closed
    // and the work ended, and carries the work's failure or the cancel.
    auto shown = ShowAsync(QStringLiteral("ProgressDialog.qml"), properties, window);
    // The exception is stored because C++ does not allow co_await inside a catch block, and the
    // dialog still has to be awaited before the error goes on.
    std::exception_ptr failure;
    try {
        co_await form->RunAsync(std::move(work));
    } catch (...) {
        // Passed on below, once the dialog is gone, so that the form outlives it.
        failure = std::current_exception();
    }
    // Awaited on success and on failure alike, so the form is not released while the dialog is
    // still bound to it.
    co_await std::move(shown);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> DialogService::ShowShareLinkDialogAsync(QString serverName, QString link)
{
    QQuickWindow* window = XamlRoot();
    // One clipboard object serves every call; being static, it outlives each form that is given
    // it.
    static SystemClipboard clipboard;
    DialogModel<ShareLinkForm> form(new ShareLinkForm(serverName, link, clipboard));
    const QVariantMap properties{{QStringLiteral("form"), QVariant::fromValue(form.get())}};
    co_await ShowAsync(QStringLiteral("ShareLinkDialog.qml"), properties, window);
}

QCoro::Task<bool> DialogService::ShowUpdateConfirmDialogAsync(QVersionNumber version, QStringList notes)
{
    QQuickWindow* window = XamlRoot();
    // The dialog gets only texts taken from the form, not the form itself, so it can be a plain
    // local without deferred deletion.
    const UpdateConfirmForm form(version, notes);
    const QVariantMap properties{{QStringLiteral("title"), form.Title().Text()},
                                 {QStringLiteral("notes"), form.HasNotes() ? QVariant(form.Notes()) : QVariant(QStringList())}};
    const auto [button, text] = co_await ShowAsync(QStringLiteral("UpdateConfirmDialog.qml"), properties, window);
    Q_UNUSED(text);
    co_return UpdateConfirmForm::Result(button == 1 ? DialogButton::Primary : DialogButton::Close);
}

QCoro::Task<bool> DialogService::ShowDnsSettingsDialogAsync(std::shared_ptr<AppSettings> settings, bool fakeDnsAvailable)
{
    QQuickWindow* window = XamlRoot();
    if (!settings)
        throw std::invalid_argument("ShowDnsSettingsDialogAsync: no settings");
    DialogModel<DnsSettingsDialogModel> model(new DnsSettingsDialogModel(*settings, fakeDnsAvailable));
    const QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue(model.get())}};
    const auto [button, text] = co_await ShowAsync(QStringLiteral("DnsSettingsDialog.qml"), properties, window);
    Q_UNUSED(text);
    // As with the TUN dialog, the form receives both outcomes and the settings object, and its
    // answer is returned.
    co_return model->form().Close(button == 1 ? DialogButton::Primary : DialogButton::Close, *settings);
}

IFilePicker& DialogService::FilePickerOver(QObject* root)
{
    // Only the built-in picker is told which window to open over. With another picker in place the
    // root is not looked at, so no window is needed and nothing throws.
    if (m_picker == m_systemPicker.get())
        m_systemPicker->SetOwner(TargetWindow(root));
    return *m_picker;
}

QCoro::Task<std::optional<CustomRoutingRule>> DialogService::ShowAddRuleDialogAsync(std::optional<CustomRoutingRule> rule, QObject* root)
{
    QQuickWindow* window = TargetWindow(root);
    // The model gets a pointer to the rule inside this coroutine's own parameter, which stays
    // valid for the whole wait; null means a new rule.
    DialogModel<AddRuleDialogModel> model(new AddRuleDialogModel(rule ? &*rule : nullptr, FilePickerOver(window)));
    const QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue(model.get())}};
    const auto [button, text] = co_await ShowAsync(QStringLiteral("AddRuleDialog.qml"), properties, window);
    Q_UNUSED(text);
    if (button != 1)
        co_return std::nullopt;
    // The result is read from the form while the model is still held, as the model is released
    // when the coroutine ends.
    co_return model->form().Result();
}

#pragma once

#include "viewmodels/forms/SubscriptionEditForm.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class ManageSubscriptionsViewModel;
class SubscriptionEntry;

// What the subscriptions dialog binds to beside its view model: the dialog's
// buttons for the current page, the row actions, and the edit form of the row
// whose edit panel is open. The rules stay in the forms and the view model.
class SubscriptionsDialogModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the dialog service")
    Q_PROPERTY(QString primaryText READ primaryText NOTIFY buttonsChanged)
    Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY buttonsChanged)
    Q_PROPERTY(bool primaryIsDefault READ primaryIsDefault NOTIFY buttonsChanged)
    Q_PROPERTY(QString closeText READ closeText NOTIFY buttonsChanged)
    Q_PROPERTY(QStringList intervalLabels READ intervalLabels CONSTANT)
    Q_PROPERTY(QString editUrl READ editUrl WRITE setEditUrl NOTIFY editChanged)
    Q_PROPERTY(QString editName READ editName WRITE setEditName NOTIFY editChanged)
    Q_PROPERTY(int editIntervalIndex READ editIntervalIndex WRITE setEditIntervalIndex NOTIFY editChanged)
    Q_PROPERTY(bool editConfirmEnabled READ editConfirmEnabled NOTIFY editChanged)

public:
    explicit SubscriptionsDialogModel(ManageSubscriptionsViewModel* viewModel, QObject* parent = nullptr);

    // Whether closing with the primary button (`primary`) or another one makes
    // the view model create the add page's subscription.
    bool createsSubscription(bool primary) const;

    QString primaryText() const;
    bool primaryEnabled() const;
    bool primaryIsDefault() const;
    QString closeText() const;
    static QStringList intervalLabels();

    QString editUrl() const { return m_edit ? m_edit->Url() : QString(); }
    void setEditUrl(const QString& url);
    QString editName() const { return m_edit ? m_edit->Name() : QString(); }
    void setEditName(const QString& name);
    int editIntervalIndex() const { return m_edit ? m_edit->IntervalIndex() : 0; }
    void setEditIntervalIndex(int index);
    bool editConfirmEnabled() const { return m_edit && m_edit->ConfirmEnabled(); }

    // The add page's Add: true when the dialog may close with it; otherwise
    // the view model says why the URL was refused and the dialog stays.
    Q_INVOKABLE bool confirmAdd();
    Q_INVOKABLE void refresh(QObject* row);
    Q_INVOKABLE void refreshAll();
    Q_INVOKABLE void remove(QObject* row);
    // Loads the row's stored values into the edit form (edits abandoned
    // earlier are gone).
    Q_INVOKABLE void beginEdit(QObject* row);
    // False while the URL is blank (the edit panel stays open); otherwise
    // starts the view model's edit and returns at once, so the panel closes
    // before the save and the download run.
    Q_INVOKABLE bool confirmEdit();

signals:
    void buttonsChanged();
    void editChanged();

private:
    std::shared_ptr<SubscriptionEntry> find(QObject* row) const;

    QPointer<ManageSubscriptionsViewModel> m_viewModel;
    std::shared_ptr<SubscriptionEntry> m_editing;
    std::optional<SubscriptionEditForm> m_edit;
};

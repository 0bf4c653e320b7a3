#pragma once

#include "viewmodels/forms/ChainProxyForm.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// What the chain-proxy dialog binds to: the form's fields as properties and its
// Save as a call that may refuse. The rules stay in the form.
class ChainProxyDialogModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the dialog service")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QStringList candidateNames READ candidateNames CONSTANT)
    Q_PROPERTY(QStringList candidateProtocols READ candidateProtocols CONSTANT)
    Q_PROPERTY(QStringList candidateProtocolKeys READ candidateProtocolKeys CONSTANT)
    Q_PROPERTY(int entryIndex READ entryIndex WRITE setEntryIndex NOTIFY changed)
    Q_PROPERTY(int exitIndex READ exitIndex WRITE setExitIndex NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

public:
    using ServerPtr = ChainProxyForm::ServerPtr;

    ChainProxyDialogModel(const QList<ServerPtr>& servers, ServerPtr edited, QObject* parent = nullptr);

    QString title() const { return m_form.Title().Text(); }
    QString name() const { return m_form.Name(); }
    void setName(const QString& name);
    QStringList candidateNames() const;
    // As shown, and as stored (for the protocol's colour).
    QStringList candidateProtocols() const;
    QStringList candidateProtocolKeys() const;
    int entryIndex() const { return m_form.EntryIndex(); }
    void setEntryIndex(int index);
    int exitIndex() const { return m_form.ExitIndex(); }
    void setExitIndex(int index);
    // Empty while there is no error to show.
    QString errorText() const { return m_form.Error().Text(); }

    // Save: true and the saved chain kept when the form is valid; false with
    // the error shown otherwise (the dialog stays open).
    Q_INVOKABLE bool trySave();
    ServerPtr saved() const { return m_saved; }

signals:
    void changed();

private:
    ChainProxyForm m_form;
    ServerPtr m_saved;
};

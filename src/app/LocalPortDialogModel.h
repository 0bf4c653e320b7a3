#pragma once

#include "viewmodels/forms/LocalPortForm.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What the local-port dialog binds to: the form's state as properties, the
// user's input forwarded to it. The rules stay in the form.
class LocalPortDialogModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the dialog service")
    Q_PROPERTY(QString portText READ portText NOTIFY changed)
    Q_PROPERTY(bool allowLan READ allowLan WRITE setAllowLan NOTIFY changed)
    Q_PROPERTY(QString rangeHint READ rangeHint CONSTANT)
    Q_PROPERTY(bool lanRowVisible READ lanRowVisible NOTIFY changed)
    Q_PROPERTY(QString lanAddressText READ lanAddressText NOTIFY changed)
    Q_PROPERTY(bool copyVisible READ copyVisible NOTIFY changed)
    Q_PROPERTY(QString copyText READ copyText NOTIFY changed)

public:
    LocalPortDialogModel(int port, bool allowLan, NullableString lanAddress, QObject* parent = nullptr);

    const LocalPortForm& form() const { return m_form; }

    // The field's value as it shows once the user leaves it; empty when emptied.
    QString portText() const;
    bool allowLan() const { return m_form.AllowLan(); }
    void setAllowLan(bool allow);
    QString rangeHint() const { return m_form.RangeHint().Text(); }
    bool lanRowVisible() const { return m_form.LanRowVisible(); }
    QString lanAddressText() const { return m_form.LanAddressText().Text(); }
    bool copyVisible() const { return m_form.CopyButtonVisible(); }
    QString copyText() const { return m_form.CopyText(); }

    Q_INVOKABLE void setPortText(const QString& text);
    // The spin buttons: one up or down from the current port.
    Q_INVOKABLE void step(int delta);

signals:
    void changed();

private:
    LocalPortForm m_form;
};

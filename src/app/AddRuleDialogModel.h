#pragma once

#include "viewmodels/AsyncTasks.h"
#include "viewmodels/forms/AddRuleForm.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class IFilePicker;

// What the add-rule dialog binds to: the form's choices and states as
// properties, its primary button and browse as calls. The rules stay in the form.
class AddRuleDialogModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the dialog service")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString primaryText READ primaryText CONSTANT)
    Q_PROPERTY(QStringList typeLabels READ typeLabels CONSTANT)
    Q_PROPERTY(int typeIndex READ typeIndex WRITE setTypeIndex NOTIFY changed)
    Q_PROPERTY(QString valuesPlaceholder READ valuesPlaceholder NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(QStringList outboundLabels READ outboundLabels CONSTANT)
    Q_PROPERTY(int outboundIndex READ outboundIndex WRITE setOutboundIndex NOTIFY changed)
    Q_PROPERTY(bool browsePanelVisible READ browsePanelVisible NOTIFY changed)
    Q_PROPERTY(QStringList browseFormatLabels READ browseFormatLabels CONSTANT)
    Q_PROPERTY(int browseFormatIndex READ browseFormatIndex WRITE setBrowseFormatIndex NOTIFY changed)
    Q_PROPERTY(QString browseLabel READ browseLabel NOTIFY changed)
    Q_PROPERTY(QString browseGlyph READ browseGlyph NOTIFY changed)
    Q_PROPERTY(bool controlsEnabled READ controlsEnabled NOTIFY changed)
    Q_PROPERTY(bool canClose READ canClose NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

public:
    // `picker` is not owned and must outlive the dialog.
    AddRuleDialogModel(const CustomRoutingRule* rule, IFilePicker& picker, QObject* parent = nullptr);

    const AddRuleForm& form() const { return m_form; }

    QString title() const { return m_form.Title().Text(); }
    QString primaryText() const { return m_form.PrimaryText().Text(); }
    static QStringList typeLabels();
    int typeIndex() const { return m_form.TypeIndex(); }
    void setTypeIndex(int index);
    QString valuesPlaceholder() const { return m_form.ValuesPlaceholder().Text(); }
    QString hint() const { return m_form.Hint().Text(); }
    static QStringList outboundLabels();
    int outboundIndex() const { return m_form.OutboundIndex(); }
    void setOutboundIndex(int index);
    bool browsePanelVisible() const { return m_form.BrowsePanelVisible(); }
    static QStringList browseFormatLabels();
    int browseFormatIndex() const { return m_form.BrowseFormatIndex(); }
    void setBrowseFormatIndex(int index);
    QString browseLabel() const { return m_form.BrowseLabel().Text(); }
    QString browseGlyph() const { return m_form.BrowseShowsFolderGlyph() ? QStringLiteral("folder") : QStringLiteral("program"); }
    bool controlsEnabled() const { return m_form.ControlsEnabled(); }
    bool canClose() const { return m_form.CanClose(); }
    QString errorText() const { return m_form.ErrorVisible() ? m_form.Error().Text() : QString(); }

    Q_INVOKABLE QString valuesText() const { return m_form.ValuesText(); }
    Q_INVOKABLE void setValuesText(const QString& text) { m_form.SetValuesText(text); }
    // The primary button: true when the rule is made, false with the error shown.
    Q_INVOKABLE bool tryAccept();
    // Opens the picker for the selected format; the values box is rewritten
    // (valuesReplaced) when it closes.
    Q_INVOKABLE void browse();

signals:
    void changed();
    void valuesReplaced();

private:
    QCoro::Task<void> BrowseAsync();

    AddRuleForm m_form;
    IFilePicker& m_picker;
    AsyncTasks::Lifetime m_lifetime;
};

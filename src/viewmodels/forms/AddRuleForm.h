#pragma once

#include "models/CustomRoutingRule.h"
#include "viewmodels/AsyncTasks.h"
#include "viewmodels/forms/FormText.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

class IFilePicker;

// The add-rule dialog: what a custom routing rule matches, its values one per line
// and where matching traffic goes; for program rules a browse button that adds
// programs (by name or full path) or a folder from the system's pickers.
class AddRuleForm
{
public:
    // Add mode for null, edit mode for a rule (which the form never changes).
    explicit AddRuleForm(const CustomRoutingRule* rule = nullptr);

    static const QStringList& Types();         // "domain", "ip", "process"
    static const QStringList& BrowseFormats(); // "name", "path", "folder"
    static const QStringList& Outbounds();     // "proxy", "direct", "block"
    // The value a choice stands for; any other index (none included) gives the first.
    static QString ChoiceAt(const QStringList& choices, int index);

    bool IsEditing() const { return m_editing; }
    FormText Title() const;
    FormText PrimaryText() const;

    int TypeIndex() const { return m_typeIndex; }
    void SetTypeIndex(int index);
    QString SelectedType() const { return ChoiceAt(Types(), m_typeIndex); }

    QString ValuesText() const { return m_valuesText; }
    void SetValuesText(const QString& text) { m_valuesText = text; }

    int OutboundIndex() const { return m_outboundIndex; }
    void SetOutboundIndex(int index) { m_outboundIndex = index; }
    QString SelectedOutboundTag() const { return ChoiceAt(Outbounds(), m_outboundIndex); }

    int BrowseFormatIndex() const { return m_browseFormatIndex; }
    void SetBrowseFormatIndex(int index);
    QString SelectedBrowseFormat() const { return ChoiceAt(BrowseFormats(), m_browseFormatIndex); }

    // Type state.
    bool BrowsePanelVisible() const { return SelectedType() == QLatin1String("process"); }
    FormText ValuesPlaceholder() const;
    FormText Hint() const;

    // Browse-format state: the folder label and glyph for "folder", the program
    // ones otherwise, and the waiting label while a picker is open.
    FormText BrowseLabel() const;
    bool BrowseShowsFolderGlyph() const { return m_browseShowsFolder; }

    // While a picker is open the type, format, browse and primary controls are
    // disabled and the dialog refuses to close, whatever asked it to.
    bool IsPicking() const { return m_picking; }
    bool ControlsEnabled() const { return !m_picking; }
    bool CanClose() const { return !m_picking; }

    bool ErrorVisible() const { return !m_error.IsEmpty(); }
    FormText Error() const { return m_error; }

    // The primary button: true with Result() set, or false with the error shown
    // (the dialog stays open).
    bool TryAccept();
    const std::optional<CustomRoutingRule>& Result() const { return m_result; }

    // The browse button. Adds the picked programs or folder to the values; a
    // cancelled picker adds nothing; a failed one shows its error code.
    QCoro::Task<void> BrowseAsync(IFilePicker& picker);

    // Adds values that are not there yet (ignoring case) and normalises the box:
    // blank lines and repeated values go, entries are trimmed.
    void AppendMatchValues(const QStringList& values);

    // A picked folder as a value: its path with exactly one trailing "/".
    static QString FolderValue(const QString& path);
    // A picked program as a value in the given format ("path" or "name").
    static QString ProgramValue(const QString& path, const QString& format);
    // The line break the values box uses.
    static QString LineBreak() { return QStringLiteral("\n"); }

private:
    void ApplyBrowseFormatUiState();

    bool m_editing = false;
    int m_typeIndex = 0;
    QString m_valuesText;
    int m_outboundIndex = 0;
    int m_browseFormatIndex = 0;
    bool m_browseShowsFolder = false;
    bool m_picking = false;
    FormText m_error;
    std::optional<CustomRoutingRule> m_result;
    AsyncTasks::Lifetime m_lifetime;
};

/*
 * Holds the state and logic of the add-rule dialog apart from any widget. Choices are kept as
 * indexes into fixed lists and turned into texts on demand, while the values stay one text that is
 * parsed when something is added or accepted. BrowseAsync sets the picking flag for as long as a
 * picker is open, and that flag blocks type and format changes, a second browse and TryAccept. A
 * successful TryAccept builds a new rule from this state and leaves it as the result.
 */
#include "viewmodels/forms/AddRuleForm.h"

#include "models/CustomRuleValueParser.h"
#include "util/TextRules.h"
#include "viewmodels/IFilePicker.h"
#include "viewmodels/ViewModelsLog.h"

#include <QFileInfo>

#include <algorithm>

AddRuleForm::AddRuleForm(const CustomRoutingRule* rule) : m_editing(rule != nullptr)
{
    if (rule) {
        const QString type = rule->Type.value_or(QString());
        // The numbers are positions in Types(), and those for the outbound below positions in
        // Outbounds(), so a reordered list needs changes here too. A missing or unknown text
        // selects 0: a rule without a type shows as "domain".
        m_typeIndex = type == QLatin1String("ip") ? 1 : type == QLatin1String("process") ? 2 : 0;
        m_valuesText = rule->MatchValues().join(LineBreak());
        const QString outbound = rule->OutboundTag.value_or(QString());
        m_outboundIndex = outbound == QLatin1String("direct") ? 1 : outbound == QLatin1String("block") ? 2 : 0;
    }
    ApplyBrowseFormatUiState();
}

const QStringList& AddRuleForm::Types()
{
    static const QStringList list{QStringLiteral("domain"), QStringLiteral("ip"), QStringLiteral("process")};
    return list;
}

const QStringList& AddRuleForm::BrowseFormats()
{
    static const QStringList list{QStringLiteral("name"), QStringLiteral("path"), QStringLiteral("folder")};
    return list;
}

const QStringList& AddRuleForm::Outbounds()
{
    static const QStringList list{QStringLiteral("proxy"), QStringLiteral("direct"), QStringLiteral("block")};
    return list;
}

// The list must not be empty, since the fallback takes its first entry. With the three types,
// index 2 gives "process", while -1 and 3 both give "domain".
QString AddRuleForm::ChoiceAt(const QStringList& choices, int index)
{
    return index >= 0 && index < choices.size() ? choices.at(index) : choices.first();
}

FormText AddRuleForm::Title() const
{
    return FormText{m_editing ? QStringLiteral("AddRule_EditTitle") : QStringLiteral("AddRule_Title"), {}};
}

FormText AddRuleForm::PrimaryText() const
{
    return FormText{m_editing ? QStringLiteral("Dialog_Save") : QStringLiteral("Dialog_Add"), {}};
}

// The index is stored unchecked; ChoiceAt deals with one out of range when it is read.
void AddRuleForm::SetTypeIndex(int index)
{
    if (!m_picking)
        m_typeIndex = index;
}

void AddRuleForm::SetBrowseFormatIndex(int index)
{
    if (m_picking)
        return;
    m_browseFormatIndex = index;
    ApplyBrowseFormatUiState();
}

FormText AddRuleForm::ValuesPlaceholder() const
{
    const QString type = SelectedType();
    if (type == QLatin1String("ip"))
        return FormText{QStringLiteral("AddRule_PlaceholderIp"), {}};
    if (type == QLatin1String("process"))
        return FormText{QStringLiteral("AddRule_PlaceholderProcess"), {}};
    return FormText{QStringLiteral("AddRule_PlaceholderDomain"), {}};
}

FormText AddRuleForm::Hint() const
{
    const QString type = SelectedType();
    if (type == QLatin1String("ip"))
        return FormText{QStringLiteral("AddRule_HintIp"), {}};
    if (type == QLatin1String("process"))
        return FormText{QStringLiteral("AddRule_HintProcess"), {}};
    return FormText{QStringLiteral("AddRule_HintDomain"), {}};
}

// Must follow each change of the format index, because the label and the glyph read the stored
// flag and not the index.
void AddRuleForm::ApplyBrowseFormatUiState()
{
    m_browseShowsFolder = SelectedBrowseFormat() == QLatin1String("folder");
}

FormText AddRuleForm::BrowseLabel() const
{
    if (m_picking)
        return FormText{QStringLiteral("AddRule_PickerWaiting"), {}};
    return FormText{m_browseShowsFolder ? QStringLiteral("AddRule_BrowseFolder") : QStringLiteral("AddRule_BrowseExe"), {}};
}

bool AddRuleForm::TryAccept()
{
    // An open picker may still add values, so nothing is accepted until it has finished.
    if (m_picking)
        return false;
    // Judged by the parsed values and not by the raw text, so a box of blank lines counts as
    // empty.
    const QStringList values = CustomRuleValueParser::Parse(TextRules::Trim(m_valuesText));
    if (values.isEmpty()) {
        m_error = FormText{QStringLiteral("AddRule_ErrorEmpty"), {}};
        return false;
    }
    CustomRoutingRule rule;
    rule.Type = SelectedType();
    rule.SetMatchValues(values);
    rule.OutboundTag = SelectedOutboundTag();
    rule.IsEnabled = true;
    m_result = std::move(rule);
    return true;
}

// Strips all trailing slashes before adding one: "/opt/games//" becomes "/opt/games/", and "/" is
// first emptied and then comes out as "/" again.
QString AddRuleForm::FolderValue(const QString& path)
{
    QString value = path;
    while (value.endsWith(QLatin1Char('/')))
        value.chop(1);
    return value + QLatin1Char('/');
}

// Any format but "path" gives the file name: "/usr/bin/curl" stays whole for "path" and becomes
// "curl" for "name".
QString AddRuleForm::ProgramValue(const QString& path, const QString& format)
{
    return format == QLatin1String("path") ? path : QFileInfo(path).fileName();
}

void AddRuleForm::AppendMatchValues(const QStringList& values)
{
    QStringList current = CustomRuleValueParser::Parse(m_valuesText);
    // Each new value is compared with the growing list, so repeats within the added values are
    // dropped as well. A box with "curl" given "Curl" and "wget" ends as "curl" and "wget".
    for (const QString& value : values) {
        const bool present = std::any_of(current.begin(), current.end(),
                                         [&value](const QString& existing) { return TextRules::EqualsIgnoreCase(existing, value); });
        if (!present)
            current.append(value);
    }
    m_valuesText = current.join(LineBreak());
}

// The picker is held by reference across the wait, so the caller must keep it alive until the task
// completes.
QCoro::Task<void> AddRuleForm::BrowseAsync(IFilePicker& picker)
{
    const QString format = SelectedBrowseFormat();
    if (m_picking)
        co_return;
    // Set before the first wait, so that a second click returns at the check above. The format
    // read earlier stays the valid one, as SetBrowseFormatIndex ignores changes from here on.
    m_picking = true;
    m_error = FormText{};
    const auto alive = m_lifetime.alive();

    FilePickResult picked;
    try {
        if (format == QLatin1String("folder"))
            picked = co_await picker.PickFolderAsync();
        else
            picked = co_await picker.PickExecutablesAsync();
    } catch (const std::exception& e) {
        // The form must leave the picking state whatever the picker did.
        qCWarning(lcViewModels) << "The picker failed:" << e.what();
        picked = FilePickResult{{}, FilePickResult::UnspecifiedFailure};
    }
    // The form may have been destroyed while the picker was open; no member may be touched before
    // this check.
    if (!alive)
        co_return;

    if (picked.Failed()) {
        const QString code = picked.ErrorCodeText();
        qCWarning(lcViewModels).noquote() << "The picker failed with" << code;
        m_error = FormText{QStringLiteral("AddRule_PickerFailed"), {code}};
    } else if (format == QLatin1String("folder")) {
        if (!picked.Paths.isEmpty())
            AppendMatchValues({FolderValue(picked.Paths.first())});
    } else if (!picked.Paths.isEmpty()) {
        QStringList values;
        for (const QString& path : picked.Paths)
            values.append(ProgramValue(path, format));
        AppendMatchValues(values);
    }

    // Reached after success, cancellation and failure alike; without it the dialog could not be
    // closed or accepted again.
    m_picking = false;
    ApplyBrowseFormatUiState();
}

/*
 * Turns what happened on the settings page into plain data: a colour to use, the severity and text
 * keys of a message, or the flags of a hotkey step. Nothing here opens a dialog or touches a
 * registration; the caller carries the result out. A hotkey change takes up to two calls, the step
 * before registration and, when that one sets tryRegister, the step after it with the outcome.
 */
#include "viewmodels/views/PersonalizeViewRules.h"

#include <QStringList>

namespace {

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

QString PersonalizeViewRules::colorOrFallback(const QString& stored, const QString& fallback)
{
    // The length is tested first so that the indexing here and in the loop stays in range. An
    // empty text, "#FFF" and the eight-digit "#80FFFFFF" all end here.
    if (stored.size() != 7 || stored[0] != u'#')
        return fallback;
    for (int i = 1; i < 7; ++i) {
        if (!isHexDigit(stored[i]))
            return fallback;
    }
    return stored;
}

PersonalizeViewRules::HotkeyStep PersonalizeViewRules::hotkeyBeforeRegister(HotkeyAnswer answer)
{
    HotkeyStep step;
    switch (answer) {
    // The default step has every flag false, so the current registration and the stored
    // combination stay as they are.
    case HotkeyAnswer::NotAccepted:
        break;
    case HotkeyAnswer::Cleared:
        step.unregister = true;
        step.storeNone = true;
        step.notify = true;
        step.barMessageKey = QStringLiteral("Personalize_HotkeyClearedMsg");
        break;
    case HotkeyAnswer::Recorded:
        step.unregister = true;
        step.tryRegister = true;
        break;
    }
    return step;
}

PersonalizeViewRules::HotkeyStep PersonalizeViewRules::hotkeyAfterRegister(bool registered)
{
    HotkeyStep step;
    step.notify = true;
    if (registered) {
        step.storeRecorded = true;
        step.barMessageKey = QStringLiteral("Personalize_HotkeySavedMsg");
    } else {
        // The step before has already dropped the slot's registration, so notify is set on this
        // path too: it brings the old combination back, while storeRecorded stays false.
        step.showConflict = true;
    }
    return step;
}

std::optional<PersonalizeViewRules::Message> PersonalizeViewRules::clearDataMessage(ClearDataOutcome outcome)
{
    if (outcome == ClearDataOutcome::BlockedByProxy)
        return Message{Severity::Warning, QStringLiteral("Personalize_ClearDataBlockedTitle"),
                       QStringLiteral("Personalize_ClearDataBlockedMsg")};
    return std::nullopt;
}

std::optional<PersonalizeViewRules::Message> PersonalizeViewRules::presetImportBlocked(bool presetExists, bool proxyRunning)
{
    if (!presetExists)
        return Message{Severity::Warning, QStringLiteral("Personalize_PresetMissingTitle"), QStringLiteral("Personalize_PresetMissingMsg")};
    // A missing preset is reported even while the proxy runs; only an existing one gets as far as
    // the proxy check.
    return clashImportBlocked(proxyRunning);
}

std::optional<PersonalizeViewRules::Message> PersonalizeViewRules::clashImportBlocked(bool proxyRunning)
{
    if (proxyRunning)
        return Message{Severity::Warning, QStringLiteral("Personalize_ImportBlockedTitle"), QStringLiteral("Personalize_ImportBlockedMsg")};
    return std::nullopt;
}

QStringList PersonalizeViewRules::importSuffixKeys(bool importedAdvancedRouting, int importedProfiles)
{
    QStringList keys;
    if (importedAdvancedRouting)
        keys << QStringLiteral("Personalize_ImportAdvancedSuffix");
    if (importedProfiles > 0)
        keys << QStringLiteral("Personalize_ImportProfilesSuffix");
    return keys;
}

PersonalizeViewRules::Message PersonalizeViewRules::clashImportMessage(int imported)
{
    if (imported > 0)
        return {Severity::Success, QStringLiteral("Personalize_ClashImportSuccess"), QStringLiteral("Personalize_ClashImportSuccessMsg")};
    return {Severity::Warning, QStringLiteral("Personalize_ClashImportNoNodesTitle"), QStringLiteral("Personalize_ClashImportNoNodesMsg")};
}

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The settings page's handler rules: what each click ends in, independent of
// the dialogs and pickers that run it.
class PersonalizeViewRules
{
public:
    enum class Severity
    {
        Informational = 0,
        Success = 1,
        Warning = 2,
        Error = 3
    };

    struct Message
    {
        Severity severity;
        QString titleKey;
        QString messageKey;
    };

    static QString OnOffLabel(bool on) { return on ? QStringLiteral("Dialog_On") : QStringLiteral("Dialog_Off"); }

    // A stored colour that is not "#" and six hexadecimal digits (upper or
    // lower case) gives the fallback colour.
    static QString colorOrFallback(const QString& stored, const QString& fallback);

    // Global hotkeys: modifier bits as the recorder gives them; the registration
    // adds "no repeat", the store keeps the bits without it.
    static constexpr int ModNoRepeat = 0x4000;
    static int registrationModifiers(int mods) { return mods | ModNoRepeat; }
    static int storedModifiers(int mods) { return mods & ~ModNoRepeat; }

    // Slot of each hotkey button: toggle connection 1, show window 2, switch routing 3.
    enum class HotkeyAnswer
    {
        NotAccepted,
        Cleared,
        Recorded
    };
    struct HotkeyStep
    {
        bool unregister = false;   // drop the slot's registration first
        bool tryRegister = false;  // register the recorded combination
        bool storeNone = false;    // the slot becomes "not set"
        bool notify = false;       // re-register from the store (the old combination on a conflict)
        QString barMessageKey;     // the hotkey bar's message, when it opens
        bool showConflict = false; // the conflict dialog
        bool storeRecorded = false;
    };
    // The steps before registration (answer of the recorder dialog).
    static HotkeyStep hotkeyBeforeRegister(HotkeyAnswer answer);
    // The steps after trying to register a recorded combination: a taken one
    // keeps the old combination in the store and shows the conflict.
    static HotkeyStep hotkeyAfterRegister(bool registered);

    enum class ClearDataOutcome
    {
        BlockedByProxy,
        Cleared,
        Cancelled
    };
    // What the page shows after clearing all data; restart when cleared.
    static std::optional<Message> clearDataMessage(ClearDataOutcome outcome);
    static bool restartAfterClear(ClearDataOutcome outcome) { return outcome == ClearDataOutcome::Cleared; }

    // The two import blockers, checked in this order.
    static std::optional<Message> presetImportBlocked(bool presetExists, bool proxyRunning);
    static std::optional<Message> clashImportBlocked(bool proxyRunning);
    // The suffix keys of the preset import's success message, in order.
    static QStringList importSuffixKeys(bool importedAdvancedRouting, int importedProfiles);
    static Message clashImportMessage(int imported);
};

/*
 * Looks the key up on each call; only arguments need Format.
 */
#include "viewmodels/forms/FormText.h"

#include "system/Loc.h"

QString FormText::Text() const
{
    if (Key.isEmpty())
        return QString();
    return Args.isEmpty() ? Loc::GetString(Key) : Loc::Format(Key, Args);
}

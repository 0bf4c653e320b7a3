/*
 * Passes the forms' text straight on to the application's clipboard helper.
 */
#include "app/SystemClipboard.h"

#include "app/Clipboard.h"

void SystemClipboard::SetText(const QString& text)
{
    Clipboard::setText(text);
}

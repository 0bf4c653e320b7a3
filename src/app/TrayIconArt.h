#pragma once

#include <QIcon>
#include <QString>

// The program's icon, drawn here at every size the desktop asks for: a
// rounded square with a wave mark, grey when idle and green while a session runs.
class TrayIconArt
{
public:
    static QIcon Icon(bool running);
    static QImage Render(int size, bool running);
    // The tray tooltip as plain, one-line text of bounded length: line breaks
    // and other control characters become blanks and bidirectional overrides
    // are dropped, so a server name cannot restyle or reorder what is shown.
    static QString TooltipText(const QString& text);
};

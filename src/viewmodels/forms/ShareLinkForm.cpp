/*
 * Puts the link on the clipboard and flips a flag that each copy sets and a delayed job clears,
 * through the given scheduler or else a Qt timer.
 */
#include "viewmodels/forms/ShareLinkForm.h"

#include "viewmodels/IClipboard.h"

#include <QTimer>

ShareLinkForm::ShareLinkForm(QString serverName, QString link, IClipboard& clipboard, Scheduler scheduler, QObject* parent)
    : QObject(parent)
    , m_serverName(std::move(serverName))
    , m_link(std::move(link))
    , m_clipboard(clipboard)
    , m_scheduler(std::move(scheduler))
{}

void ShareLinkForm::Copy()
{
    m_clipboard.SetText(m_link);
    SetShowingCheck(true);
    auto restore = [this] { SetShowingCheck(false); };
    if (m_scheduler)
        m_scheduler(CheckDurationMs, restore);
    else
        QTimer::singleShot(CheckDurationMs, this, restore);
}

void ShareLinkForm::SetShowingCheck(bool showing)
{
    // A second copy during the wait changes nothing here, so the signal marks real changes only.
    if (m_showingCheck == showing)
        return;
    m_showingCheck = showing;
    emit showingCheckChanged();
}

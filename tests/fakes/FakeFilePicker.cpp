/*
 * Each pick counts itself, marks itself open, waits while held and then copies out its prepared
 * answer, which is read after the wait so a test can still change it meanwhile.
 */
#include "fakes/FakeFilePicker.h"

#include <QCoro/QCoroSignal>

QCoro::Task<void> FakeFilePicker::WaitWhileHeld()
{
    // Hold is read only when a pick opens: clearing it later doesn't finish that pick, Release()
    // does.
    if (Hold)
        co_await qCoro(this, &FakeFilePicker::released);
}

QCoro::Task<FilePickResult> FakeFilePicker::PickExecutablesAsync()
{
    ++ExecutableCalls;
    ++m_open;
    co_await WaitWhileHeld();
    --m_open;
    // co_return moves from an lvalue: hand out a copy so the answer stays for the next pick.
    FilePickResult answer = ExecutablesAnswer;
    co_return answer;
}

QCoro::Task<FilePickResult> FakeFilePicker::PickFolderAsync()
{
    ++FolderCalls;
    ++m_open;
    co_await WaitWhileHeld();
    --m_open;
    FilePickResult answer = FolderAnswer;
    co_return answer;
}

QCoro::Task<FilePickResult> FakeFilePicker::PickFileAsync(const QString& title, const QStringList& nameFilters)
{
    Q_UNUSED(title);
    ++FileCalls;
    LastNameFilters = nameFilters;
    ++m_open;
    co_await WaitWhileHeld();
    --m_open;
    FilePickResult answer = FileAnswer;
    co_return answer;
}

#pragma once

#include "fakes/FakeAnswerGate.h"
#include "viewmodels/IElevation.h"

#include <QCoroSignal>
#include <QList>

#include <memory>

// Elevation double: never starts anything. Each relaunch answers `outcome`, at
// once or, while `promptStaysOpen`, when the test answers the prompt.
class FakeElevation : public IElevation
{
public:
    bool administrator = false;
    RelaunchOutcome outcome = RelaunchOutcome::Started;
    bool promptStaysOpen = false;
    QList<QStringList> relaunches;
    QList<int> watchdogs;
    // Relaunches whose prompt has been answered.
    int answered = 0;

    bool IsAdministrator() const override { return administrator; }
    QCoro::Task<RelaunchOutcome> RelaunchElevatedAsync(const QStringList& arguments) override
    {
        relaunches << arguments;
        if (promptStaysOpen) {
            const std::shared_ptr<FakeAnswerGate> gate = m_prompt;
            if (!gate->settledFlag)
                co_await qCoro(gate.get(), &FakeAnswerGate::settled);
        }
        ++answered;
        co_return outcome;
    }
    void StartExitWatchdog(int milliseconds) override { watchdogs << milliseconds; }

    // Closes the open prompt with this answer (on a later turn of the event loop).
    void answerPrompt(RelaunchOutcome answer)
    {
        outcome = answer;
        m_prompt->settleLater(false);
    }

private:
    std::shared_ptr<FakeAnswerGate> m_prompt = std::make_shared<FakeAnswerGate>();
};

// The editor's side of the update check: the stored notice shown on opening,
// the check scheduled a few seconds after opening when one is due, and the
// check asked for from the RACK menu. The answers are stored even when the
// editor has closed meanwhile; only what to show needs the editor.

#include "Editor.h"

#include "updates/Checker.h"
#include "updates/Schedule.h"

namespace
{
    juce::int64 nowMs()
    {
        return juce::Time::currentTimeMillis();
    }
}

void OrvaneAudioProcessorEditor::restoreUpdateNotice()
{
    const auto release = ovn::updates::noticeOnOpen();
    if (release.version.isNotEmpty())
        notice.setRelease (release);
}

void OrvaneAudioProcessorEditor::scheduleUpdateCheck()
{
    if (ovn::updates::shouldCheckOnOpen (nowMs()))
        scheduledCheck.startTimer (ovn::updates::scheduledCheckDelayMs);
}

void OrvaneAudioProcessorEditor::ScheduledCheck::timerCallback()
{
    stopTimer();
    editor.startUpdateCheck (false);
}

void OrvaneAudioProcessorEditor::startUpdateCheck (bool manual)
{
    const auto& checker = processor.updateChecker;
    if (checker == nullptr)
        return;

    checker->check ([safe = juce::Component::SafePointer<OrvaneAudioProcessorEditor> (this), manual]
                    (bool ok, const ovn::updates::Release& release)
    {
        const auto outcome = ovn::updates::recordAnswer (manual, ok, release, nowMs());
        if (auto* editor = safe.getComponent())
            editor->showUpdateOutcome (outcome, release);
    });
}

void OrvaneAudioProcessorEditor::showUpdateOutcome (ovn::updates::CheckOutcome outcome,
                                                    const ovn::updates::Release& release)
{
    using Outcome = ovn::updates::CheckOutcome;
    switch (outcome)
    {
        case Outcome::showNotice:
            notice.setRelease (release);
            break;
        case Outcome::showUpToDate:
            showMessage (juce::MessageBoxIconType::InfoIcon, ovn::updates::messageTitle(),
                         ovn::updates::upToDateMessage());
            break;
        case Outcome::showUnreachable:
            showMessage (juce::MessageBoxIconType::InfoIcon, ovn::updates::messageTitle(),
                         ovn::updates::unreachableMessage());
            break;
        case Outcome::nothing:
            break;
    }
}

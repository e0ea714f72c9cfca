#pragma once

#include "Release.h"

#include <juce_core/juce_core.h>

// The editor's side of the update check, apart from its window: whether to
// check, what to store, what to show. Everything here reads or writes the
// settings file, so it runs on the message thread; times are passed in, in
// milliseconds since 1970 (UTC), so callers and tests choose the clock.
namespace ovn::updates
{

// The scheduled check waits this long after an editor opens.
inline constexpr int scheduledCheckDelayMs = 3000;

// A successful check is good for a day.
inline constexpr juce::int64 checkIntervalMs = 86'400'000;

// Whether a check is due, given the stored time of the last success: due
// unless it is 1 to 15 digits, at least 1, not in the future and less than a
// day old.
bool isCheckDue (const juce::String& lastCheck, juce::int64 nowMs);

// On unless the user turned it off; off while the settings file cannot be
// read and holds no recoverable choice.
bool isAutomaticCheckingOn();

// The RACK menu's "Check for updates automatically": flips the setting and
// returns the new state.
bool toggleAutomaticChecking();

// On opening an editor: the stored release to show in the notice at once, or
// a release with an empty version when there is nothing to show.
Release noticeOnOpen();

// On opening an editor: whether to check after scheduledCheckDelayMs.
bool shouldCheckOnOpen (juce::int64 nowMs);

enum class CheckOutcome
{
    nothing,          // an automatic check found nothing new, or failed
    showNotice,       // show the notice with the answer's release
    showUpToDate,     // manual check: upToDateMessage
    showUnreachable   // manual check: unreachableMessage
};

// Every answer goes here, also when its editor has closed meanwhile: a
// success is stored, then the outcome tells an editor that still exists what
// to show. A manual check ignores a skipped version.
CheckOutcome recordAnswer (bool manual, bool ok, const Release& release, juce::int64 nowMs);

// The notice's skip button.
void skipVersion (const juce::String& version);

// Texts of the manual check's message box and of the RACK menu's version line.
juce::String messageTitle();
juce::String upToDateMessage();
juce::String unreachableMessage();
juce::String versionMenuLine();

} // namespace ovn::updates

/*
 * Keeps the update schedule and the last good answer in the settings file. recordAnswer stores
 * each good answer, cleaned, with the time of the check, and noticeOnOpen reads it back when an
 * editor opens. shouldCheckOnOpen asks for a fresh check only while automatic checking is on and
 * the interval has passed. A skipped version hides the notice only after automatic checks; a
 * manual check shows any newer release.
 */
#include "Schedule.h"

#include "MakerSite.h"
#include "ui/editor/SettingsFiles.h"

namespace ovn::updates
{
namespace
{
    // Fifteen digits stay far below the 64-bit limit, so the value is exact.
    constexpr int maxTimeDigits = 15;

    Release storedRelease()
    {
        const auto stored = getSettings ({ { settingKeys::latestVersion, {} }, { settingKeys::latestPage, {} },
                                           { settingKeys::latestMac, {} }, { settingKeys::latestWindows, {} } });
        // Cleaned again on reading, so a value edited in the file cannot reach the notice
        // unchecked.
        return isSafeRelease ({ stored[0], stored[1], stored[2], stored[3] });
    }
}

bool isCheckDue (const juce::String& lastCheck, juce::int64 nowMs)
{
    const auto s = lastCheck.trim();
    // Anything but up to 15 digits, including an empty setting, counts as never checked.
    if (s.isEmpty() || s.length() > maxTimeDigits || ! s.containsOnly ("0123456789"))
        return true;

    const auto last = s.getLargeIntValue();
    // A time of zero, or one later than now (a clock set back), also makes the check due.
    return last < 1 || last > nowMs || nowMs - last >= checkIntervalMs;
}

bool isAutomaticCheckingOn()
{
    // A missing setting or any value other than "0" means on.
    return getSetting (settingKeys::autoUpdateCheck, "1") != "0";
}

bool toggleAutomaticChecking()
{
    const bool on = ! isAutomaticCheckingOn();
    setSettings ({ { settingKeys::autoUpdateCheck, on ? "1" : "0" } });
    return on;
}

Release noticeOnOpen()
{
    const auto release = storedRelease();
    if (release.isNewerThan (currentVersion(), getSetting (settingKeys::skippedVersion, {})))
        return release;

    return {};
}

bool shouldCheckOnOpen (juce::int64 nowMs)
{
    return isAutomaticCheckingOn() && isCheckDue (getSetting (settingKeys::lastUpdateCheck, {}), nowMs);
}

CheckOutcome recordAnswer (bool manual, bool ok, const Release& release, juce::int64 nowMs)
{
    // A failed check stores nothing, not even its time, so the next open tries again.
    if (! ok)
        return manual ? CheckOutcome::showUnreachable : CheckOutcome::nothing;

    const auto clean = isSafeRelease (release);
    // Stored even when the answer named no release, which clears the fields kept from before.
    setSettings ({ { settingKeys::lastUpdateCheck, juce::String (nowMs) },
                   { settingKeys::latestVersion, clean.version },
                   { settingKeys::latestPage, clean.page },
                   { settingKeys::latestMac, clean.mac },
                   { settingKeys::latestWindows, clean.windows } });

    const auto skipped = manual ? juce::String() : getSetting (settingKeys::skippedVersion, {});
    if (clean.isNewerThan (currentVersion(), skipped))
        return CheckOutcome::showNotice;

    return manual ? CheckOutcome::showUpToDate : CheckOutcome::nothing;
}

void skipVersion (const juce::String& version)
{
    setSettings ({ { settingKeys::skippedVersion, version } });
}

juce::String messageTitle()
{
    return "Orvane updates";
}

juce::String upToDateMessage()
{
    return "Orvane " + currentVersion() + " is the latest version.";
}

juce::String unreachableMessage()
{
    return "Couldn't reach " + makerDomain() + ". Check your internet connection and try again.";
}

juce::String versionMenuLine()
{
    return "Orvane " + currentVersion() + juce::String::fromUTF8 ("  \xc2\xb7  ") + makerDomain();
}

} // namespace ovn::updates

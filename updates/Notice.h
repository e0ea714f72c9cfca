#pragma once

// The green band under the editor's header that tells of a newer release:
// DOWNLOAD, WHAT'S NEW and a close button that skips the version. Hidden
// until setRelease; the editor places it (its full width, 34 pixels high)
// while it is visible and relays out through onClosed. Message thread only.

#include "Release.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ovn::updates
{

// Opens a web link in the user's browser. On Linux the link goes to xdg-open
// as an argument of its own: the framework's launch passes it through a
// shell, which would run "$(...)" or backticks inside it.
bool openLinkInBrowser (const juce::String& link);

} // namespace ovn::updates

class UpdateNotice : public juce::Component
{
public:
    UpdateNotice();
    ~UpdateNotice() override;

    // Called with the version the user skipped. Stores it in the settings
    // file unless the owner puts something else here.
    std::function<void (const juce::String& version)> onSkip;

    // Called whenever the notice hides, and when setRelease shows a hidden one.
    std::function<void()> onClosed;

    // Opens a link in the default browser; tests put their own here. It only
    // ever receives links that passed the release cleaning.
    std::function<void (const juce::String& link)> openLink;

    // Shows a release. Its links are cleaned first: a link that is not a
    // well-formed https address is dropped, so no button can open it.
    void setRelease (const ovn::updates::Release& release);
    const ovn::updates::Release& getRelease() const noexcept { return release; }

    // DOWNLOAD: the installer for the system the program runs on, else the
    // release page, else the maker's home page.
    void openDownload();

    // WHAT'S NEW: the release page, else the maker's home page.
    void openWhatsNew();

    // The close button: hides the notice and skips its version.
    void skipRelease();

    juce::TextButton& getDownloadButton() noexcept  { return downloadButton; }
    juce::TextButton& getWhatsNewButton() noexcept  { return whatsNewButton; }
    juce::TextButton& getSkipButton() noexcept      { return skipButton; }

    // The two texts as painted.
    juce::String titleText() const;
    static juce::String detailText();

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void open (const juce::String& link);

    ovn::updates::Release release;
    juce::TextButton downloadButton { "DOWNLOAD" };
    juce::TextButton whatsNewButton { "WHAT'S NEW" };
    juce::TextButton skipButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateNotice)
};

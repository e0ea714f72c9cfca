// The standalone program: the framework's standalone application around the
// program's own window (ui/editor/StandaloneWindow) and state file (see
// StandaloneStateFile), whose place, name and format are the framework's.
// The standalone target is built with JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP,
// which makes the framework ask for this application instead of its own.

#include "engine/StandaloneStateFile.h"
#include "ui/editor/StandaloneWindow.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{

// Where the framework's standalone application keeps its state file.
juce::File standaloneStateFile (const juce::String& applicationName)
{
    juce::PropertiesFile::Options options;
    options.applicationName     = applicationName;
    options.filenameSuffix      = ".settings";
    options.osxLibrarySubFolder = "Application Support";
   #if JUCE_LINUX || JUCE_BSD
    options.folderName          = "~/.config";
   #else
    options.folderName          = "";
   #endif
    return options.getDefaultFile();
}

// Without a display the framework's window ends the process with a
// segmentation fault and no word: say what is missing instead.
bool hasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

void reportNoDisplay (const juce::String& applicationName)
{
    juce::String reason;
   #if JUCE_LINUX || JUCE_BSD
    const char* name = std::getenv ("DISPLAY");
    reason = name == nullptr || *name == 0 ? juce::String (" (DISPLAY is not set)")
                                           : " (DISPLAY is " + juce::String (name) + ")";
   #endif
    std::fprintf (stderr, "%s: no display could be opened%s.\n",
                  applicationName.toRawUTF8(), reason.toRawUTF8());
    std::fflush (stderr);
}

class OrvaneStandaloneApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override            { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override         { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override                  { return true; }
    void anotherInstanceStarted (const juce::String&) override  {}

    void initialise (const juce::String&) override
    {
        if (! hasDisplay())
        {
            reportNoDisplay (getApplicationName());
            setApplicationReturnValue (1);
            quit();
            return;
        }

        // The window owns the state file: its holder writes the audio setup
        // into it while it is destroyed, and the file saves itself last.
        auto state = std::make_unique<ovn::StandaloneStateFile> (standaloneStateFile (getApplicationName()));
        mainWindow = std::make_unique<ovn::StandaloneWindow> (getApplicationName(), state.release());
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        mainWindow = nullptr;
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    std::unique_ptr<ovn::StandaloneWindow> mainWindow;
};

} // namespace

JUCE_CREATE_APPLICATION_DEFINE (OrvaneStandaloneApp)

// The standalone program: the framework's standalone application in all but
// one thing, the file that keeps its session (see StandaloneStateFile). The
// window, its options menu and the file's place, name and format are the
// framework's. The standalone target is built with
// JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP, which makes the framework ask for
// this application instead of its own.

#include "engine/StandaloneStateFile.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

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

class OrvaneStandaloneApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override            { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override         { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override                  { return true; }
    void anotherInstanceStarted (const juce::String&) override  {}

    void initialise (const juce::String&) override
    {
        // The window owns the state file: its holder writes the audio setup
        // into it while it is destroyed, and the file saves itself last.
        auto state = std::make_unique<ovn::StandaloneStateFile> (standaloneStateFile (getApplicationName()));
        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            state.release(), true);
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
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};

} // namespace

JUCE_CREATE_APPLICATION_DEFINE (OrvaneStandaloneApp)

#include "StandaloneStateFile.h"

#include "UserFileWrite.h"

namespace ovn
{

StandaloneStateFile::StandaloneStateFile (const juce::File& f)
    : file (f)
{
    // The framework's reader, so every file it wrote reads as it always did.
    juce::PropertiesFile::Options readOnly;
    readOnly.doNotSave = true;
    readOnly.millisecondsBeforeSaving = -1;
    juce::PropertiesFile stored (file, readOnly);
    getAllProperties() = stored.getAllProperties();
}

StandaloneStateFile::~StandaloneStateFile()
{
    stopTimer();
    saveIfNeeded();
}

bool StandaloneStateFile::save()
{
    const juce::ScopedLock held (getLock());
    stopTimer();

    juce::XmlElement doc ("PROPERTIES");
    const auto& values = getAllProperties();
    for (int i = 0; i < values.size(); ++i)
    {
        auto* element = doc.createNewChildElement ("VALUE");
        element->setAttribute ("name", values.getAllKeys()[i]);

        if (auto xml = juce::parseXML (values.getAllValues()[i]))
            element->addChildElement (xml.release());
        else
            element->setAttribute ("val", values.getAllValues()[i]);
    }

    if (file == juce::File() || ! file.getParentDirectory().createDirectory().wasOk()
        || ! replaceFileWithXml (file, doc))
        return false;

    needsWriting = false;
    return true;
}

bool StandaloneStateFile::saveIfNeeded()
{
    const juce::ScopedLock held (getLock());
    return ! needsWriting || save();
}

void StandaloneStateFile::propertyChanged()
{
    needsWriting = true;
    startTimer (saveDelayMs);
}

void StandaloneStateFile::timerCallback()
{
    saveIfNeeded();
}

} // namespace ovn

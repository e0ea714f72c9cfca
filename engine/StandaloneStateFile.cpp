#include "StandaloneStateFile.h"

#include "NumberText.h"
#include "PluginProcessor.h"
#include "UnreadableFiles.h"
#include "UserFileWrite.h"
#include "XmlGate.h"

namespace ovn
{
namespace
{
    constexpr const char* fileTag = "PROPERTIES";
    constexpr const char* valueTag = "VALUE";
    constexpr const char* nameAttribute = "name";
    constexpr const char* valueAttribute = "val";

    // The framework's binary state around the text: its magic number, the
    // text's length and a closing zero byte.
    constexpr juce::int64 binaryStateFrame = 9;

    // Beside the plug-in state the file holds the audio setup, the last state
    // file's path and the window's place: a few kilobytes.
    constexpr juce::int64 roomBesideTheState = 1 << 20;

    // PROPERTIES, VALUE, the audio setup and its MIDI inputs.
    constexpr int sessionXmlDepth = 8;

    // A VALUE per key (six), and an element per enabled MIDI input.
    constexpr int sessionElements = 4096;

    // The program writes its file by renaming a new one over it, which a read
    // through one handle never sees half done; another program's writer may
    // rewrite in place. What changed while it was read is read again.
    constexpr int readAttempts = 3;

    XmlLimits sessionLimits()
    {
        XmlLimits limits;
        limits.maxDepth = sessionXmlDepth;
        limits.maxOtherElements = sessionElements;
        return limits;
    }

    // The framework reads the audio setup's rate and buffer size with its own
    // number reader, which overflows on a long exponent: a number that is no
    // plain decimal is left out, as if missing, and the device's own applies.
    juce::String withPlainNumbers (const juce::XmlElement& value)
    {
        juce::XmlElement copy (value);
        for (const char* name : { "audioDeviceRate", "audioDeviceBufferSize" })
            if (copy.hasAttribute (name) && ! isPlainNumberText (copy.getStringAttribute (name)))
                copy.removeAttribute (name);
        return copy.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }

    struct SessionRead
    {
        StandaloneStateFile::Found found = StandaloneStateFile::Found::nothing;
        std::unique_ptr<juce::XmlElement> root;
    };

    // The framework's binary forms ("PROP", "CPRP") are refused with
    // everything else that is not its XML form: the program has only ever
    // written XML there.
    SessionRead readSession (const juce::File& file)
    {
        using Found = StandaloneStateFile::Found;
        if (file == juce::File())
            return {};

        for (int attempt = 1;; ++attempt)
        {
            juce::MemoryBlock bytes;
            bool changed = false;
            switch (readRegularFileOutcome (file, StandaloneStateFile::maxFileBytes(), bytes, changed))
            {
                case FileReadOutcome::missing:  return {};
                case FileReadOutcome::notRead:  return { Found::notRead, nullptr };
                case FileReadOutcome::refused:  return { Found::refused, nullptr };
                case FileReadOutcome::read:     break;
            }

            auto root = parseUntrustedXml (bytes.getData(), bytes.getSize(), sessionLimits());
            if (root != nullptr && root->hasTagName (fileTag))
                return { Found::read, std::move (root) };

            if (! changed || attempt >= readAttempts)
                return { Found::refused, nullptr };
        }
    }
}

juce::int64 StandaloneStateFile::maxPluginStateBytes()
{
    return OrvaneAudioProcessor::stateMaxTextBytes + binaryStateFrame;
}

juce::int64 StandaloneStateFile::maxFileBytes()
{
    // Four characters for every three bytes, the size and its dot.
    return (maxPluginStateBytes() + 2) / 3 * 4 + 16 + roomBesideTheState;
}

bool StandaloneStateFile::isRestorablePluginState (const juce::String& encoded)
{
    const auto dot = encoded.indexOfChar ('.');
    if (dot < 1 || dot > 12)
        return false;

    const auto digits = encoded.substring (0, dot);
    if (! digits.containsOnly ("0123456789"))
        return false;

    // Six bits to a character: the framework writes exactly as many as the
    // size needs.
    const auto size = digits.getLargeIntValue();
    const auto bodyChars = (juce::int64) encoded.length() - dot - 1;
    return size <= maxPluginStateBytes() && size * 4 <= bodyChars * 3;
}

StandaloneStateFile::StandaloneStateFile (const juce::File& f)
    : file (f)
{
    auto session = readSession (file);
    foundAtStart = session.found;
    keepOldFile = foundAtStart == Found::refused;
    if (session.root == nullptr)
        return;

    // As the framework reads its file, so every file it wrote reads as it
    // always did.
    auto& values = getAllProperties();
    for (const auto* element : session.root->getChildWithTagNameIterator (valueTag))
    {
        const auto name = element->getStringAttribute (nameAttribute);
        if (name.isEmpty())
            continue;

        if (const auto* child = element->getFirstChildElement())
        {
            values.set (name, withPlainNumbers (*child));
        }
        else
        {
            // The framework's holder reads the audio setup with its own
            // parser, and the framework's writer stores every value that
            // parses as XML as a child: text that looks like XML here is no
            // value it wrote, and must pass the gate to be kept.
            const auto text = element->getStringAttribute (valueAttribute);
            if (text.trimStart().startsWithChar ('<')
                && parseUntrustedXml (text.toRawUTF8(), text.getNumBytesAsUTF8(), sessionLimits()) == nullptr)
                foundAtStart = Found::refused;
            else
                values.set (name, text);
        }
    }

    // Without the state the program starts with the Starter Patch, on the
    // audio setup it had; the file that held it is kept aside.
    if (values.containsKey (pluginStateKey) && ! isRestorablePluginState (values[pluginStateKey]))
    {
        values.remove (pluginStateKey);
        foundAtStart = Found::refused;
    }

    keepOldFile = foundAtStart == Found::refused;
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

    if (file == juce::File() || foundAtStart == Found::notRead)
        return false;

    juce::XmlElement doc (fileTag);
    const auto& values = getAllProperties();
    for (int i = 0; i < values.size(); ++i)
    {
        auto* element = doc.createNewChildElement (valueTag);
        element->setAttribute (nameAttribute, values.getAllKeys()[i]);

        if (auto xml = juce::parseXML (values.getAllValues()[i]))
            element->addChildElement (xml.release());
        else
            element->setAttribute (valueAttribute, values.getAllValues()[i]);
    }

    if (! file.getParentDirectory().createDirectory().wasOk())
        return false;

    // A refused file is kept aside only once its successor is whole on the
    // disk: a failed write leaves it in its place. Through a link to a
    // regular file, that file is kept beside itself and written; a link to
    // anything else is itself kept aside.
    const auto target = fileBehindLinks (file);
    if (target == juce::File())
        return false;

    if (! replaceFileWithXml (target, doc, keepOldFile ? unreadableFileAside (target) : juce::File()))
        return false;

    keepOldFile = false;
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

// Offline renderer for development: plays notes or a MIDI file through the
// same processor the plug-in uses and writes a WAV.
//
//   ovn_render [--patch FILE | --builtin starter|basic|empty]
//              [--notes 60@0+1000,64@250+750:90 | --midi FILE.mid]
//              [--rate 48000] [--block 512] [--seconds 4] [--bpm 120]
//              [--transport playing|stopped|none] --out FILE.wav
//
// A note is NOTE@START_MS+LENGTH_MS with an optional :VELOCITY (default 100).
// The transport is a host that plays (the default), a host that is stopped,
// or no play head at all, as in the standalone program.

#include "engine/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <iostream>

namespace
{

struct Options
{
    juce::String patch, builtin = "starter", notes = "60@0+1000", midiFile, out, transport = "playing";
    double rate = 48000.0, seconds = 4.0, bpm = 120.0;
    int block = 512;
};

// Each recognised flag takes the next argument as its value. Any argument that is not a known flag
// rejects the whole command line, so a stray or misspelled word prints the usage text instead of
// being ignored.
bool parse (int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const juce::String value = i + 1 < argc ? juce::String (argv[i + 1]) : juce::String();
        // Advancing i here keeps the value from being read again as a flag. A flag given last gets
        // an empty value: a trailing "--rate" becomes 0 and fails the rate check below.
        auto take = [&] { ++i; return value; };
        if (arg == "--patch")         o.patch = take();
        else if (arg == "--builtin")  o.builtin = take();
        else if (arg == "--notes")    o.notes = take();
        else if (arg == "--midi")     o.midiFile = take();
        else if (arg == "--rate")     o.rate = take().getDoubleValue();
        else if (arg == "--block")    o.block = take().getIntValue();
        else if (arg == "--seconds")  o.seconds = take().getDoubleValue();
        else if (arg == "--bpm")      o.bpm = take().getDoubleValue();
        else if (arg == "--out")      o.out = take();
        else if (arg == "--transport") o.transport = take();
        else return false;
    }
    // The output path is the one required option. Rate, block and seconds must be positive, and
    // the transport must be one of the three names; the other strings are not checked here.
    return o.out.isNotEmpty() && o.rate > 0.0 && o.block > 0 && o.seconds > 0.0
        && juce::StringArray { "playing", "stopped", "none" }.contains (o.transport);
}

// Every event of the performance at its absolute frame.
juce::MidiMessageSequence notesToSequence (const juce::String& list, double rate)
{
    // Each comma-separated item becomes a note-on and a note-off stamped in frames. For example,
    // "64@250+750:90" at 48000 Hz gives note 64 at velocity 90, on at frame 12000 and off at frame
    // 48000. Missing pieces read as 0.
    juce::MidiMessageSequence sequence;
    for (const auto& item : juce::StringArray::fromTokens (list, ",", ""))
    {
        const int note = item.upToFirstOccurrenceOf ("@", false, false).getIntValue();
        const auto timing = item.fromFirstOccurrenceOf ("@", false, false);
        const double startMs = timing.upToFirstOccurrenceOf ("+", false, false).getDoubleValue();
        const double lengthMs = timing.fromFirstOccurrenceOf ("+", false, false).upToFirstOccurrenceOf (":", false, false).getDoubleValue();
        // Velocity comes from the text after the last colon and defaults to 100. Clamping it to
        // 1..127 keeps a velocity of 0 from becoming a second note-off.
        const int velocity = item.containsChar (':') ? item.fromLastOccurrenceOf (":", false, false).getIntValue() : 100;
        sequence.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) juce::jlimit (1, 127, velocity)), startMs * 0.001 * rate);
        sequence.addEvent (juce::MidiMessage::noteOff (1, note), (startMs + lengthMs) * 0.001 * rate);
    }
    // The render loop walks events by index and stops at the first one past the block, so the list
    // must be in time order.
    sequence.sort();
    return sequence;
}

bool midiFileToSequence (const juce::File& file, double rate, juce::MidiMessageSequence& sequence)
{
    juce::FileInputStream stream (file);
    juce::MidiFile midi;
    if (! stream.openedOk() || ! midi.readFrom (stream))
        return false;
    // Timestamps in seconds times the sample rate give frames. All tracks are merged into one
    // sequence and meta events are dropped.
    midi.convertTimestampTicksToSeconds();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* event : *midi.getTrack (t))
            if (! event->message.isMetaEvent())
                sequence.addEvent (event->message, event->message.getTimeStamp() * rate);
    sequence.sort();
    return true;
}

// Returns whatever info holds. main sets the tempo and play state once and moves the beat position
// each block.
class FixedPlayHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

} // namespace

int main (int argc, char** argv)
{
    Options o;
    if (! parse (argc, argv, o))
    {
        std::cerr << "usage: ovn_render [--patch FILE | --builtin starter|basic|empty] [--notes LIST | --midi FILE]"
                     " [--rate HZ] [--block FRAMES] [--seconds S] [--bpm BPM] [--transport playing|stopped|none]"
                     " --out FILE.wav\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    OrvaneAudioProcessor processor;
    // A patch file wins over --builtin. Any builtin name other than basic or empty makes no load
    // call, leaving the processor as constructed.
    if (o.patch.isNotEmpty())
    {
        if (! processor.loadPatchFile (juce::File::getCurrentWorkingDirectory().getChildFile (o.patch)))
        {
            std::cerr << "cannot read patch " << o.patch << "\n";
            return 1;
        }
    }
    else if (o.builtin == "basic")
        processor.loadBasicPolysynth();
    else if (o.builtin == "empty")
        processor.loadEmptyRack();

    juce::MidiMessageSequence sequence;
    if (o.midiFile.isNotEmpty())
    {
        if (! midiFileToSequence (juce::File::getCurrentWorkingDirectory().getChildFile (o.midiFile), o.rate, sequence))
        {
            std::cerr << "cannot read MIDI file " << o.midiFile << "\n";
            return 1;
        }
    }
    else
        sequence = notesToSequence (o.notes, o.rate);

    FixedPlayHead playHead;
    playHead.info.setIsPlaying (o.transport == "playing");
    playHead.info.setBpm (o.bpm);
    playHead.info.setPpqPosition (0.0);
    // "stopped" still gives the processor a play head with a tempo but not playing. "none" gives
    // it no play head at all.
    processor.setPlayHead (o.transport == "none" ? nullptr : &playHead);
    processor.prepareToPlay (o.rate, o.block);

    // For example, 4 s at 48000 Hz is 192000 frames, which is 375 blocks of 512.
    const auto total = (juce::int64) (o.seconds * o.rate);
    juce::AudioBuffer<float> result (2, (int) total);
    juce::AudioBuffer<float> block (2, o.block);
    juce::MidiBuffer midi;
    int nextEvent = 0;
    double cpuSeconds = 0.0;

    for (juce::int64 pos = 0; pos < total; pos += o.block)
    {
        // Only the last block can be short: 5 s at 48000 Hz leaves 384 frames after 468 full
        // blocks. Resizing keeps the allocation, so the short block costs nothing.
        const int frames = (int) std::min<juce::int64> (o.block, total - pos);
        block.setSize (2, frames, false, false, true);
        midi.clear();
        // Moves every event due before this block ends, with its offset made relative to the block
        // start. The jmax keeps an offset from going below 0.
        while (nextEvent < sequence.getNumEvents() && sequence.getEventTime (nextEvent) < (double) (pos + frames))
        {
            const auto* event = sequence.getEventPointer (nextEvent++);
            midi.addEvent (event->message, juce::jmax (0, (int) (event->message.getTimeStamp() - (double) pos)));
        }
        // Beats are seconds times bpm / 60: frame 24000 at 48000 Hz and 120 bpm is beat 1. A
        // stopped host keeps beat 0.
        if (o.transport == "playing")
            playHead.info.setPpqPosition ((double) pos / o.rate * o.bpm / 60.0);

        // Only processBlock is timed, so parsing and file writing do not count toward the
        // real-time figure.
        const auto start = std::chrono::steady_clock::now();
        processor.processBlock (block, midi);
        cpuSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        for (int c = 0; c < 2; ++c)
            result.copyFrom (c, (int) pos, block, c, 0, frames);
    }

    const juce::File outFile = juce::File::getCurrentWorkingDirectory().getChildFile (o.out);
    // Removing the old file first means the output stream starts from an empty file rather than
    // writing after the old contents.
    outFile.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (outFile), o.rate, 2, 24, {}, 0));
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (result, 0, result.getNumSamples()))
    {
        std::cerr << "cannot write " << o.out << "\n";
        return 1;
    }

    // The peak is taken across both channels. The rms is the square root of the mean of the two
    // channels' squared RMS levels.
    const float peak = result.getMagnitude (0, result.getNumSamples());
    const float rms = std::sqrt (0.5f * (result.getRMSLevel (0, 0, result.getNumSamples()) * result.getRMSLevel (0, 0, result.getNumSamples())
                                         + result.getRMSLevel (1, 0, result.getNumSamples()) * result.getRMSLevel (1, 0, result.getNumSamples())));
    std::cout << "wrote " << outFile.getFullPathName() << "\n"
              << "peak " << juce::Decibels::gainToDecibels (peak) << " dBFS, rms " << juce::Decibels::gainToDecibels (rms) << " dBFS\n"
              << "cpu " << cpuSeconds * 1000.0 << " ms for " << o.seconds << " s of audio ("
              << (cpuSeconds > 0.0 ? o.seconds / cpuSeconds : 0.0) << "x real time)\n";
    // Exit code 2 means a bad command line, 1 a file that could not be read or written, and 0
    // success.
    return 0;
}

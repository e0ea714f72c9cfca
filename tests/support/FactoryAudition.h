#pragma once

// How the factory patches are played when their level, headroom and stereo
// image are judged: a fresh rack per take, as the plug-in loads a patch (new
// oscillator phases, drift and chance every time), the macros at 0 as in a
// fresh instance, and keys held from the first frame, or for a chord from a
// random moment after the load. Shared by the factory patch tests and the
// level tool.

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace ovn::test
{

constexpr double auditionRate = 48000.0;

// What the host does around the patch.
enum class Host { playing, stopped, none };
const char* hostName (Host host);

struct Performance
{
    std::vector<int> keys;
    double startSeconds = 0.0;  // after the load, when the keys go down
    double holdSeconds = 2.0;   // from then, when they are released (never, when past the end)
    double seconds = 2.0;       // from then, when the take ends
    Host host = Host::playing;
    double bpm = 120.0;
    int velocity = 100;
};

struct Take
{
    std::vector<float> left, right;

    float peak() const;   // of both sides, full scale = 1
};

Take perform (const juce::ValueTree& patch, const Performance& performance);

// The factory patch of that name as the program embeds it; invalid when missing.
juce::ValueTree embeddedFactoryDocument (const juce::String& name);

// A preset auditioned as a user browsing them does: velocity 100 in a
// stopped host at 120 BPM; basses one key at C2, leads and sequences one key
// at C4, keys and pads a C4 major triad. Held 2 s (basses, leads, keys) or
// 4 s (pads, for their slow attacks; sequences, for a whole pattern of
// sixteen eighth notes at 120 BPM), then half a second of release.
Performance audition (const juce::String& category);

// The same, with four keys: C3 G3 C4 E4, or C2 G2 C3 E3 for basses. A mono
// patch plays one of them, a polyphonic one all four. The keys go down at a
// moment drawn from chance between 10 ms and 1 s after the load, as a user
// plays: past the load's fade-in, and wherever the patch's free-running
// modulators happen to be.
Performance fourNoteChord (const juce::String& category, juce::Random& chance);

// One key held as long as the category's audition; its stereo image is the
// balance of the whole held note.
Performance heldNote (const juce::String& category, int key);

// The keys over which a held note's image is checked.
constexpr int imageLowestKey = 48, imageHighestKey = 84;

// What the factory set must hold: every patch's audition within 3 dB of the
// set's median loudness, every four-note chord below the output module's
// limiter (its soft clip starts at 0.8 of full scale), and every held note's
// left and right levels within 3 dB of each other.
constexpr double loudnessToleranceDb = 3.0;
constexpr float outputLimiterKnee = 0.8f;
constexpr double imageToleranceDb = 3.0;

} // namespace ovn::test

#pragma once

#include "engine/Module.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

namespace ovn
{

struct BandLimitedTable;
class ScopeSource;
class WavetableSource;
struct ScopeColumn;

// The radius of a single lamp's lens, drawn at the centre of its display.
constexpr float singleLampRadius = 3.3f;

// One screen or lamp on a module panel (voice lamps, envelope curve, level
// meter, single lamp, wavetable stack, scope), at its descriptor's rectangle.
// It copies what it shows from the module's atomics on the rack view's timer
// and repaints only when that copy changed; it never takes mouse clicks.
// Message thread only.
class DisplayComponent final : public juce::Component
{
public:
    DisplayComponent (ModulePtr module, int kind);
    ~DisplayComponent() override;

    // Called every 33 ms by the panel's refresh. Takes a fresh copy of what the
    // display shows; when it changed, asks for a repaint and returns true.
    bool refresh();

    void paint (juce::Graphics& g) override;

    int getKind() const noexcept { return kind; }

    // The meter's clip lamp, 0 (dark) to 1: lit by a clip, fading 0.03 a refresh.
    float getClipLevel() const noexcept { return clipLevel; }

private:
    bool refreshMeter();
    bool refreshCopies();

    juce::Colour moduleColour() const;
    void paintVoiceLamps (juce::Graphics& g, float w, float h) const;
    void paintEnvelope (juce::Graphics& g, float w, float h) const;
    void paintMeter (juce::Graphics& g, float w, float h) const;
    void paintLamp (juce::Graphics& g, float w, float h) const;
    void paintWavetable (juce::Graphics& g, float w, float h);
    void paintScope (juce::Graphics& g, float w, float h);
    void renderTableStack (const BandLimitedTable& table, float w, float h, float scale);

    ModulePtr module;
    int kind;
    const ScopeSource* scope = nullptr;
    const WavetableSource* wavetable = nullptr;

    std::array<float, kPanelValues> values {};
    std::array<float, 5> envelopeParams {};
    float peakLeft = 0.0f, peakRight = 0.0f;
    float clipLevel = 0.0f;
    const BandLimitedTable* lastTable = nullptr;
    int lastWritePosition = -1;

    juce::Image tableImage;
    const BandLimitedTable* tableImageTable = nullptr;
    float tableImageScale = 0.0f;

    // What the scope shows: both traces' columns and the window's settings,
    // taken on refresh. New frames that leave it as it was (silence, a held
    // level, a locked periodic wave) repaint nothing.
    struct ScopePicture
    {
        std::array<std::vector<ScopeColumn>, 2> traces;
        float time = 0.0f, gain = 0.0f;
        bool taken = false;

        bool operator== (const ScopePicture& other) const;
    };
    void takeScopePicture (ScopePicture& into) const;
    ScopePicture scopeShown, scopeNext;   // kept between refreshes: no allocation per frame
    float lastScopeLock = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayComponent)
};

//==============================================================================
// What the displays show, worked out apart from the drawing.

// The envelope screen's time axis is logarithmic: a stage of t ms gets the
// width log10 (max (t, 1)) / 4 + 0.15, and the sustain a fixed 0.45.
struct EnvelopeWidths
{
    float attack = 0.0f, decay = 0.0f, sustain = 0.45f, release = 0.0f;

    float total() const noexcept { return attack + decay + sustain + release; }
};

EnvelopeWidths envelopeWidths (float attackMs, float decayMs, float releaseMs);

// The meter's bars have 14 segments over -48..0 dB; a peak (linear, 1 = 0 dB)
// lights this many of them, a fraction for the top one partly lit.
constexpr int meterSegmentCount = 14;
float meterLitSegments (float peak);

// The frames the wavetable stack draws, from the front (frame 0) to the back
// (the table's last frame): every frame of a small table, else 20 spread
// evenly, entry j at depth j / (count - 1).
constexpr int maxStackFrames = 20;
std::vector<int> wavetableStackFrames (int frameCount);

// The mip level the wavetable screen draws from: the first whose frames are
// 256 samples long (found by its length, so added levels cannot move it).
int wavetableScreenLevel();

} // namespace ovn

/*
 * Holds the fixed list of factory patches and the rule that turns a patch name into the name of
 * its embedded resource. The list is a function-local static built on first call, so every caller
 * gets the same vector. It has 11 Bass, 7 Keys, 10 Leads, 10 Pads and 12 Sequences entries, the
 * fifty the header counts, and each name passes through factoryResourceName to find its document.
 */
#include "FactoryPatches.h"

namespace ovn
{

const std::vector<FactoryPatch>& factoryPatches()
{
    // Every field is a string literal, so the const char* pointers stay valid for the whole
    // process.
    static const std::vector<FactoryPatch> patches {
        { "Bass", "Acid Line" },        { "Bass", "Dub Bass" },         { "Bass", "FM Bass" },
        { "Bass", "Pluck Bass" },       { "Bass", "Reese" },            { "Bass", "Rubber Ladder" },
        { "Bass", "Squelch Pulse" },    { "Bass", "Sub Sine" },         { "Bass", "Sync Growl" },
        { "Bass", "Velvet Bass" },      { "Bass", "Wobble" },

        { "Keys", "Clav" },             { "Keys", "Drawbar Organ" },    { "Keys", "Electric Piano" },
        { "Keys", "Harpsichord" },      { "Keys", "House Stab" },       { "Keys", "Mallets" },
        { "Keys", "Poly Pluck" },

        { "Leads", "Acid Screamer" },   { "Leads", "Breathy Flute" },   { "Leads", "Chiptune" },
        { "Leads", "FM Bell Lead" },    { "Leads", "Poly Brass" },      { "Leads", "Saw Solo" },
        { "Leads", "Square Lead" },     { "Leads", "Sync Lead" },       { "Leads", "Sync Scream" },
        { "Leads", "Whistle" },

        { "Pads", "Analog Sweep" },     { "Pads", "Breathing Pad" },    { "Pads", "Dark Drone" },
        { "Pads", "Frozen Air" },       { "Pads", "Glass Pad" },        { "Pads", "Juno Pad" },
        { "Pads", "PWM Choir" },        { "Pads", "Shimmer" },          { "Pads", "Stereo Wide" },
        { "Pads", "Warm Strings" },

        { "Sequences", "Acid Run" },    { "Sequences", "Arp Sparkle" }, { "Sequences", "Berlin School" },
        { "Sequences", "Dub Chord Seq" }, { "Sequences", "Minimal Blip" }, { "Sequences", "Moog Ostinato" },
        { "Sequences", "Ping Pong Arp" }, { "Sequences", "Pluck Triplets" }, { "Sequences", "Random Bleeps" },
        { "Sequences", "Rolling Bass" }, { "Sequences", "Swing Groove" }, { "Sequences", "Techno Stab" },
    };
    return patches;
}

juce::String factoryResourceName (const juce::String& patchName)
{
    // Only spaces are replaced: "PWM Choir" becomes "PWM_Choir_ovnpatch", while any other
    // character, such as a hyphen or a digit, passes through unchanged.
    return patchName.replaceCharacter (' ', '_') + "_ovnpatch";
}

} // namespace ovn

/*
 * Pins the module catalogue to a fixed table: the thirty types in menu order, with their names,
 * category, width, scheme and colour. It also checks that each type is created with its own
 * descriptor at default values. Further tests require unique ids within each type, default values
 * that survive snapping, a fixed step between successive module seeds, and setParam's handling of
 * out-of-range and NaN input. moduleCatalogue, findModuleInfo and allModuleInfos must all hand out
 * the same descriptor objects.
 */
#include "engine/ModuleRegistry.h"

#include <gtest/gtest.h>

#include <set>

namespace ovn
{
namespace
{

// One expected row per type, with colours compared as packed 32-bit values.
struct Entry { const char* typeId; const char* shortName; const char* title; const char* category; int hp; int scheme; std::uint32_t colour; };

// The add-module menu, in its order.
const Entry catalogue[] {
    { "midi_in", "MIDI IN", "POLY", "MIDI", 8, 0, 0xFFFFA63D },
    { "seq16", "SEQ 16", "STEP SEQUENCER", "Sequencers", 32, 0, 0xFF3FE0C5 },
    { "clock", "CLOCK", "TEMPO SYNC", "Sequencers", 8, 4, 0xFFFF9F43 },
    { "vco", "VCO", "OSCILLATOR", "Sound sources", 10, 1, 0xFFE8552F },
    { "osc3", "3 OSC", "FM + UNISON", "Sound sources", 22, 2, 0xFFFFB13B },
    { "wavetable", "WAVETABLE", "MORPHING OSCILLATOR", "Sound sources", 12, 0, 0xFF5CE1FF },
    { "noise", "NOISE", "SOURCE", "Sound sources", 4, 4, 0xFFE9E4DA },
    { "vcf", "VCF", "FILTER", "Filters & shapers", 10, 2, 0xFF4FD2FF },
    { "wavefolder", "FOLDER", "WAVEFOLDER", "Filters & shapers", 8, 5, 0xFFFFC94A },
    { "adsr", "ADSR", "ENVELOPE", "Modulation", 10, 3, 0xFF1F9E8A },
    { "lfo", "LFO", "MODULATION", "Modulation", 8, 7, 0xFFC58BFF },
    { "random", "RANDOM", "CHANCE", "Modulation", 8, 6, 0xFF7DF29B },
    { "vca", "VCA", "AMP", "Amps & mixers", 6, 4, 0xFFF2C12E },
    { "mixer", "MIXER", "4 CHANNELS", "Amps & mixers", 10, 1, 0xFF2F8FE8 },
    { "offset", "OFFSET", "ATTENUVERTER", "Utilities", 8, 1, 0xFF6C63FF },
    { "slew", "SLEW", "LIMITER", "Utilities", 6, 2, 0xFF7FD8FF },
    { "quantizer", "QUANT", "QUANTIZER", "Utilities", 6, 3, 0xFF2F8F6F },
    { "logic", "LOGIC", "GATES", "Utilities", 6, 0, 0xFFFF5FA2 },
    { "scope", "SCOPE", "OSCILLOSCOPE", "Utilities", 12, 0, 0xFF53E07A },
    { "drive", "DRIVE", "DISTORTION", "Effects", 8, 5, 0xFFFF6A3D },
    { "crush", "CRUSH", "BITS & RATE", "Effects", 8, 4, 0xFF8CFF6A },
    { "chorus", "CHORUS", "ENSEMBLE", "Effects", 8, 2, 0xFF7FD8FF },
    { "flanger", "FLANGER", "JET SWEEP", "Effects", 8, 1, 0xFF3D8BFF },
    { "phaser", "PHASER", "6 STAGES", "Effects", 8, 3, 0xFFE0712D },
    { "ringmod", "RING MOD", "MULTIPLIER", "Effects", 8, 6, 0xFFD6FF4A },
    { "delay", "DELAY", "TEMPO ECHO", "Effects", 10, 6, 0xFFFFB347 },
    { "reverb", "REVERB", "SPACE", "Effects", 10, 0, 0xFFA98BFF },
    { "stutter", "STUTTER", "BEAT REPEAT", "Effects", 8, 0, 0xFFFF4FA3 },
    { "grain", "GRAIN", "GRANULAR CLOUD", "Effects", 10, 7, 0xFF59F0D2 },
    { "output", "OUTPUT", "TO LIVE", "In & out", 8, 5, 0xFFFF7A59 },
};

TEST (ModuleCatalogue, HoldsTheThirtyTypesInMenuOrder)
{
    const auto& list = moduleCatalogue();
    // The counts must match before the loop indexes both lists, hence an assertion rather than an
    // expectation.
    ASSERT_EQ (list.size(), std::size (catalogue));
    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto& e = catalogue[i];
        SCOPED_TRACE (e.typeId);
        EXPECT_EQ (list[i]->typeId, e.typeId);
        EXPECT_EQ (list[i]->shortName, e.shortName);
        EXPECT_EQ (list[i]->title, e.title);
        EXPECT_EQ (list[i]->category, e.category);
        EXPECT_EQ (list[i]->widthHP, e.hp);
        EXPECT_EQ (list[i]->scheme, e.scheme);
        EXPECT_EQ (list[i]->colour, e.colour);
        // A lookup by id returns the same descriptor pointer as the list, and allModuleInfos is
        // the very same vector as moduleCatalogue.
        EXPECT_EQ (findModuleInfo (e.typeId), list[i]);
        EXPECT_EQ (&allModuleInfos(), &list);
    }
}

TEST (ModuleCatalogue, EveryTypeIsCreatedWithItsOwnDescriptorAtDefaults)
{
    for (const auto* info : moduleCatalogue())
    {
        SCOPED_TRACE (info->typeId);
        // The created module refers to the catalogue's descriptor itself, checked by address, and
        // reports a sample rate of 48000 straight after creation.
        const auto module = createModule (info->typeId);
        ASSERT_NE (module, nullptr);
        EXPECT_EQ (&module->info, info);
        EXPECT_EQ (module->getSampleRate(), 48000.0);
        EXPECT_EQ (module->inputs.size(), info->inputs.size());
        EXPECT_EQ (module->outputs.size(), info->outputs.size());
        // Every param starts exactly at its spec's default.
        for (int p = 0; p < module->paramCount(); ++p)
            EXPECT_EQ (module->getParam (p), info->params[(size_t) p].defaultValue) << info->params[(size_t) p].id;
    }
}

// Ids are what patches store: they must be unique where the format needs it.
TEST (ModuleCatalogue, IdsAreUniqueWithinEachType)
{
    std::set<juce::String> typeIds;
    for (const auto* info : moduleCatalogue())
    {
        SCOPED_TRACE (info->typeId);
        // insert returns false in its second member for a duplicate, so a repeated type id, a
        // repeated jack id within inputs or within outputs, or a repeated param id fails.
        EXPECT_TRUE (typeIds.insert (info->typeId).second);
        for (const auto* list : { &info->inputs, &info->outputs })
        {
            std::set<juce::String> ids;
            for (const auto& jack : *list)
                EXPECT_TRUE (ids.insert (jack.id).second) << jack.id;
        }
        std::set<juce::String> params;
        for (const auto& spec : info->params)
        {
            EXPECT_TRUE (params.insert (spec.id).second) << spec.id;
            // Each default must already be a legal value, left unchanged by snapping to its range
            // and interval.
            EXPECT_EQ (spec.range.snapToLegalValue (spec.defaultValue), spec.defaultValue) << spec.id;
        }
    }
}

TEST (ModuleSeeds, ModulesCreatedTogetherGetSeedsApart)
{
    const auto first = nextModuleSeed();
    const auto second = nextModuleSeed();
    // Two successive seeds differ by exactly 7919.
    EXPECT_EQ (second - first, 7919);
}

TEST (ModuleParams, SetParamSnapsClampsAndReplacesNaN)
{
    auto vco = createModule ("vco");
    ASSERT_NE (vco, nullptr);
    const int oct = vco->info.findParam ("octave");
    ASSERT_GE (oct, 0);
    const auto& spec = vco->info.params[(size_t) oct];

    // On the octave param, 1.4 comes back as 1, snapped to its step, and NaN is replaced by the
    // default.
    vco->setParam (oct, 1.4f);
    EXPECT_EQ (vco->getParam (oct), 1.0f);
    vco->setParam (oct, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (vco->getParam (oct), spec.defaultValue);
    // A normalised 2 clamps to the range's end, and a normalised NaN also falls back to the
    // default.
    vco->setParamNormalised (oct, 2.0f);
    EXPECT_EQ (vco->getParam (oct), spec.range.end);
    vco->setParamNormalised (oct, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (vco->getParam (oct), spec.defaultValue);
}

} // namespace
} // namespace ovn

/*
 * Tests the help texts for jacks and modules. The port-help table is checked against the module
 * catalogue key by key, and each suggestion is resolved to a real jack of the opposite direction.
 * The tip, menu and help-box strings built from a Rack are compared with exact expected text.
 * helpOf looks a jack up by type and id and fetches its table entry. It reports a missing entry as
 * a failure but still returns an empty PortHelp so the test can go on. The JackTexts fixture holds
 * one Rack that tests fill through add, and port resolves jacks by name rather than by position.
 */
#include "ui/rack/HelpTexts.h"
#include "ui/rack/JackMenuModel.h"
#include "engine/ModuleRegistry.h"
#include "support/TestModules.h"

#include <gtest/gtest.h>

#include <set>

namespace ovn
{
namespace
{

// Expected strings holding non-ASCII characters are written as UTF-8 bytes, so they are decoded as
// UTF-8 before being compared with the help texts.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// The type must be catalogued and the id must exist: findModuleInfo's result is dereferenced and
// findJackIndex's result is used as an index without a check.
const JackSpec& jackOf (const char* type, bool output, const char* id)
{
    const auto* info = findModuleInfo (type);
    const auto& jacks = output ? info->outputs : info->inputs;
    return jacks[(size_t) findJackIndex (jacks, id)];
}

// A missing entry fails the current test with type.out.id or type.in.id in the message, yet the
// static empty PortHelp keeps callers from dereferencing null.
const PortHelp& helpOf (const char* type, bool output, const char* id)
{
    const auto* help = findPortHelp (*findModuleInfo (type), output, jackOf (type, output, id));
    EXPECT_NE (help, nullptr) << type << (output ? ".out." : ".in.") << id;
    static const PortHelp none;
    return help != nullptr ? *help : none;
}

//==============================================================================
// The tables against the catalogue

TEST (HelpTexts, EveryCatalogueJackHasHelpAndEveryEntryIsAJack)
{
    // Keys of every jack of every catalogued module, inputs then outputs, gathered as a set to
    // compare with the table's own keys.
    std::set<juce::String> jackKeys;
    for (const auto* info : moduleCatalogue())
    {
        for (const bool output : { false, true })
        {
            for (const auto& jack : output ? info->outputs : info->inputs)
            {
                const auto key = portHelpKey (info->typeId, output, jack.id);
                SCOPED_TRACE (key);
                jackKeys.insert (key);
                const auto* help = findPortHelp (*info, output, jack);
                // ASSERT ends the test at the first jack with no entry, since help is dereferenced
                // on the next line.
                ASSERT_NE (help, nullptr);
                EXPECT_TRUE (help->text.isNotEmpty());
            }
        }
    }

    std::set<juce::String> tableKeys;
    for (const auto& entry : portHelpTable())
        tableKeys.insert (entry.first);

    // The fixed count fails whenever a jack and its entry are added or removed together, even
    // though the two sets still agree.
    EXPECT_EQ (tableKeys.size(), 147u);
    // Equal sets check both directions: no jack lacks an entry and no entry names a jack that does
    // not exist.
    EXPECT_EQ (jackKeys, tableKeys);
}

TEST (HelpTexts, EverySuggestionIsARealJackOfTheOtherDirection)
{
    for (const auto& [key, help] : portHelpTable())
    {
        SCOPED_TRACE (key);
        // The direction is read from the key text: a key containing ".out." belongs to an output.
        const bool output = key.contains (".out.");
        EXPECT_FALSE (help.suggestions.isEmpty());
        for (const auto& s : help.suggestions)
        {
            SCOPED_TRACE (s);
            EXPECT_FALSE (s.containsChar (' '));
            const auto* info = findModuleInfo (suggestionType (s));
            ASSERT_NE (info, nullptr);
            // An output is patched into an input, an input from an output.
            const auto& targets = output ? info->inputs : info->outputs;
            // findJackIndex gives a negative value when the id is absent, so >= 0 means the
            // suggested jack exists on that module.
            EXPECT_GE (findJackIndex (targets, suggestionJack (s)), 0);
        }
    }
}

TEST (HelpTexts, StereoEntriesFillInAroundAnEffectsOwnJacks)
{
    // drive's own cv jack keeps its specific text, while the loop checks the left and right
    // entries shared by five stereo effects.
    EXPECT_TRUE (helpOf ("drive", false, "cv").text.startsWith ("Adds drive (3.6 dB per volt)."));
    for (const char* type : { "drive", "ringmod", "delay", "reverb", "grain" })
    {
        SCOPED_TRACE (type);
        EXPECT_TRUE (helpOf (type, false, "left").text.startsWith ("The sound to process, left side"));
        // StringArray equality compares element by element, so the order of suggestions matters
        // here.
        EXPECT_EQ (helpOf (type, false, "right").suggestions, juce::StringArray ("osc3.right", "vca.out"));
        EXPECT_EQ (helpOf (type, true, "left").text, "The left side after the effect. Next: another effect or the OUTPUT.");
        EXPECT_EQ (helpOf (type, true, "right").suggestions.size(), 3);
    }
    // fromTokens with false splits the list on whitespace without keeping quoted strings, giving
    // five suggestions in this order.
    EXPECT_EQ (helpOf ("osc3", true, "left").suggestions,
               juce::StringArray::fromTokens ("vcf.in mixer.in1 chorus.left reverb.left output.left", false));
}

TEST (HelpTexts, EveryModuleTypeHasADescription)
{
    for (const auto* info : moduleCatalogue())
        EXPECT_TRUE (moduleHelpText (info->typeId).isNotEmpty()) << info->typeId;
    // An unknown type gives an empty text rather than a failure.
    EXPECT_TRUE (moduleHelpText ("no_such_type").isEmpty());
    EXPECT_TRUE (moduleHelpText ("output").startsWith ("Where the sound leaves the rack for Live."));
}

TEST (HelpTexts, MacKeysReadAsCtrlAndOnlyTheSequencerNamesOne)
{
    // Only "Cmd+" with a capital C and a plus is rewritten; "cmd+" and "Cmd-" pass through
    // unchanged.
    EXPECT_EQ (withCtrlKeys ("Cmd+Z, then Cmd+Shift+Z; not cmd+ or Cmd-"), "Ctrl+Z, then Ctrl+Shift+Z; not cmd+ or Cmd-");

    for (const auto& entry : portHelpTable())
        EXPECT_FALSE (entry.second.text.contains ("Cmd+") || entry.second.text.contains ("Ctrl+")) << entry.first;

    for (const auto* info : moduleCatalogue())
    {
        const auto text = moduleHelpText (info->typeId);
        EXPECT_FALSE (text.contains ("Cmd+")) << info->typeId;
        // Exactly one description may name a Ctrl+ key, that of seq16; every other module text
        // must have none.
        EXPECT_EQ (text.contains ("Ctrl+"), info->typeId == "seq16") << info->typeId;
    }
    EXPECT_TRUE (moduleHelpText ("seq16").contains ("and Ctrl+Z takes a roll back."));
}

TEST (HelpTexts, SuggestionNames)
{
    struct Case { const char* key; const char* name; };
    // An unknown jack falls back to the module's display name, as does a bare type. An unknown
    // type returns the key unchanged, and an empty key stays empty.
    const Case cases[] {
        { "vcf.cv", "VCF CV" },
        { "midi_in.voct", "MIDI IN V/OCT" },
        { "seq16.transpose", "SEQ 16 TRANSP" },
        { "lfo.sh", "LFO S&H" },
        { "scope.a", "SCOPE A" },          // an input and an output share the id: the input names it
        { "vcf.nosuchjack", "VCF" },
        { "vcf", "VCF" },
        { "nosuchtype.in", "nosuchtype.in" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (suggestionName (c.key), c.name) << c.key;
}

// The typographic characters must reach the screen as themselves: read as
// ASCII they would turn into two or three garbage characters each.
TEST (HelpTexts, TypographicCharactersSurviveIntoTheShownTexts)
{
    // Unicode code points of the en dash, minus sign, em dash, middle dot and right arrow, so the
    // checks do not depend on how this source file is encoded.
    const juce::juce_wchar enDash = 0x2013, minus = 0x2212, emDash = 0x2014, middleDot = 0x00b7,
                           rightArrow = 0x2192;
    const auto hasChar = [] (const juce::String& s, juce::juce_wchar c) { return s.indexOfChar (c) >= 0; };

    const auto& vel = helpOf ("midi_in", true, "vel").text;
    // The velocity text must hold "(0–10 V)" with an en dash built from its code point.
    EXPECT_TRUE (vel.contains (juce::String ("(0") + juce::String::charToString (enDash) + "10 V)"));
    EXPECT_TRUE (hasChar (helpOf ("adsr", true, "inv").text, minus));
    EXPECT_TRUE (helpOf ("adsr", true, "inv").text.contains (utf8 ("(0 to −10 V)")));

    Rack rack;
    const int midi = rack.addModule ("midi_in", 0, 0);
    const int vco = rack.addModule ("vco", 0, 20);
    // Patching the MIDI module's first output into the VCO's first input gives the tip below its
    // "Patched to" line.
    rack.connect (midi, 0, vco, 0, 0);

    // A jack is addressed as module id, output flag, port index.
    const auto tip = jackTipText (rack, { midi, true, 0 });
    ASSERT_TRUE (tip.has_value());
    EXPECT_TRUE (hasChar (tip->title, middleDot));
    EXPECT_TRUE (tip->body.endsWith (utf8 ("Patched to: VCO · V/OCT")));

    // Item texts are joined with newlines so one search covers the whole menu.
    const auto menu = buildJackMenu (rack, { midi, true, 0 });
    juce::String all;
    for (const auto& item : menu.items)
        all << item.text << "\n";
    EXPECT_TRUE (hasChar (all, rightArrow));
    EXPECT_TRUE (hasChar (all, emDash));

    const auto inputMenu = buildJackMenu (rack, { vco, false, 0 });
    ASSERT_GE (inputMenu.items.size(), 2u);
    EXPECT_EQ (inputMenu.items[1].text, utf8 ("← MIDI IN · V/OCT"));

    // No replacement characters anywhere: every stored byte sequence was UTF-8.
    for (const auto& entry : portHelpTable())
        EXPECT_FALSE (hasChar (entry.second.text, 0xfffd)) << entry.first;
    // Module descriptions get the same check for U+FFFD as the port texts above.
    for (const auto* info : moduleCatalogue())
        EXPECT_FALSE (hasChar (moduleHelpText (info->typeId), 0xfffd));
}

//==============================================================================
// Jack tips and module help

struct JackTexts : ::testing::Test
{
    // Each test gets a fresh fixture, so the rack starts empty.
    Rack rack;

    // A failed add fails the test but still returns the id, so the test goes on.
    int add (const char* type, int row, int hp)
    {
        const int id = rack.addModule (type, row, hp);
        EXPECT_GT (id, 0) << type;
        return id;
    }

    // Assumes the module exists, since getModule's result is dereferenced.
    int port (int id, bool output, const char* jack)
    {
        const auto& info = rack.getModule (id)->info;
        return output ? info.findOutput (jack) : info.findInput (jack);
    }
};

TEST_F (JackTexts, TipOfAnOutputSaysWhereItGoesAndWhatItIsPatchedTo)
{
    const int midi = add ("midi_in", 0, 0);
    const int gate = port (midi, true, "gate");
    // The "Goes to" list is the table's suggestion names after a blank line, shown even when
    // nothing is patched.
    const auto expectedBody = helpOf ("midi_in", true, "gate").text
                              + "\n\nGoes to: ADSR GATE, SEQ 16 RUN, VCA CV, STUTTER GATE";

    auto tip = jackTipText (rack, { midi, true, gate });
    ASSERT_TRUE (tip.has_value());
    EXPECT_EQ (tip->title, utf8 ("MIDI IN  ·  GATE  (output)"));
    EXPECT_EQ (tip->body, expectedBody);
    EXPECT_EQ (tip->footer, "Right-click: patch it for you");

    const int adsr = add ("adsr", 1, 0);
    const int vca = add ("vca", 1, 20);
    rack.connect (midi, gate, adsr, port (adsr, false, "gate"), 0);
    rack.connect (midi, gate, vca, port (vca, false, "cv"), 1);

    tip = jackTipText (rack, { midi, true, gate });
    ASSERT_TRUE (tip.has_value());
    // Once patched, a line after the suggestions lists each destination as MODULE · JACK,
    // separated by commas.
    EXPECT_EQ (tip->body, expectedBody + utf8 ("\nPatched to: ADSR · GATE, VCA · CV"));
}

TEST_F (JackTexts, TipOfAnInputSaysWhereItComesFrom)
{
    const int adsr = add ("adsr", 0, 0);
    const int vca = add ("vca", 0, 20);
    const int cv = port (vca, false, "cv");
    // The input's tip gives the suggested sources under "Comes from", then the actual source under
    // "Patched to".
    rack.connect (adsr, port (adsr, true, "inv"), vca, cv, 0);

    const auto tip = jackTipText (rack, { vca, false, cv });
    ASSERT_TRUE (tip.has_value());
    EXPECT_EQ (tip->title, utf8 ("VCA  ·  CV  (input)"));
    EXPECT_EQ (tip->body, helpOf ("vca", false, "cv").text
                              + "\n\nComes from: ADSR ENV, LFO SQR, MIDI IN VEL"
                              + utf8 ("\nPatched to: ADSR · INV"));
}

TEST_F (JackTexts, NoTipWithoutAModuleAJackOrAHelpEntry)
{
    const int vca = add ("vca", 0, 0);
    // vca + 1 names no module in this one-module rack; index 2 is past the VCA's inputs, and -1 is
    // never a port.
    EXPECT_FALSE (jackTipText (rack, { vca + 1, false, 0 }).has_value());
    EXPECT_FALSE (jackTipText (rack, { vca, false, 2 }).has_value());
    EXPECT_FALSE (jackTipText (rack, { vca, true, -1 }).has_value());

    test::TestModuleTypes types;
    const int probe = add ("test_probe", 1, 0);
    // test_probe, available while types is in scope, has jacks but no table entries, so no tip is
    // built.
    EXPECT_FALSE (jackTipText (rack, { probe, false, 0 }).has_value());
}

TEST_F (JackTexts, JackNames)
{
    const int seq = add ("seq16", 0, 0);
    EXPECT_EQ (jackName (rack, seq, false, 3), utf8 ("SEQ 16 · TRANSP"));
    EXPECT_EQ (jackName (rack, seq, true, 2), utf8 ("SEQ 16 · V/OCT"));
    // An index past the outputs gives the module name alone, and an unknown module id gives an
    // empty string.
    EXPECT_EQ (jackName (rack, seq, true, 9), "SEQ 16");
    EXPECT_EQ (jackName (rack, seq + 1, true, 0), "");
}

TEST (ModuleHelp, BoxNamesTheModuleAndEndsWithTheJackHint)
{
    const auto box = moduleHelpBox (*findModuleInfo ("seq16"));
    ASSERT_TRUE (box.has_value());
    // The title is the module name and its subtitle in capitals, joined by a middle dot with two
    // spaces on each side.
    EXPECT_EQ (box->title, utf8 ("SEQ 16  ·  STEP SEQUENCER"));
    EXPECT_TRUE (box->message.startsWith ("A 16-step sequencer locked to Live's tempo."));
    EXPECT_TRUE (box->message.contains ("Ctrl+Z takes a roll back."));
    EXPECT_TRUE (box->message.endsWith ("back.\n\nHover over any jack for a tip; right-click a jack to patch it."));

    // A type with no description yields no box at all.
    ModuleInfo unknown;
    unknown.typeId = "no_such_type";
    EXPECT_FALSE (moduleHelpBox (unknown).has_value());
}

} // namespace
} // namespace ovn

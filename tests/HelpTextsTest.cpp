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

juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

const JackSpec& jackOf (const char* type, bool output, const char* id)
{
    const auto* info = findModuleInfo (type);
    const auto& jacks = output ? info->outputs : info->inputs;
    return jacks[(size_t) findJackIndex (jacks, id)];
}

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
                ASSERT_NE (help, nullptr);
                EXPECT_TRUE (help->text.isNotEmpty());
            }
        }
    }

    std::set<juce::String> tableKeys;
    for (const auto& entry : portHelpTable())
        tableKeys.insert (entry.first);

    EXPECT_EQ (tableKeys.size(), 147u);
    EXPECT_EQ (jackKeys, tableKeys);
}

TEST (HelpTexts, EverySuggestionIsARealJackOfTheOtherDirection)
{
    for (const auto& [key, help] : portHelpTable())
    {
        SCOPED_TRACE (key);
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
            EXPECT_GE (findJackIndex (targets, suggestionJack (s)), 0);
        }
    }
}

TEST (HelpTexts, StereoEntriesFillInAroundAnEffectsOwnJacks)
{
    EXPECT_TRUE (helpOf ("drive", false, "cv").text.startsWith ("Adds drive (3.6 dB per volt)."));
    for (const char* type : { "drive", "ringmod", "delay", "reverb", "grain" })
    {
        SCOPED_TRACE (type);
        EXPECT_TRUE (helpOf (type, false, "left").text.startsWith ("The sound to process, left side"));
        EXPECT_EQ (helpOf (type, false, "right").suggestions, juce::StringArray ("osc3.right", "vca.out"));
        EXPECT_EQ (helpOf (type, true, "left").text, "The left side after the effect. Next: another effect or the OUTPUT.");
        EXPECT_EQ (helpOf (type, true, "right").suggestions.size(), 3);
    }
    EXPECT_EQ (helpOf ("osc3", true, "left").suggestions,
               juce::StringArray::fromTokens ("vcf.in mixer.in1 chorus.left reverb.left output.left", false));
}

TEST (HelpTexts, EveryModuleTypeHasADescription)
{
    for (const auto* info : moduleCatalogue())
        EXPECT_TRUE (moduleHelpText (info->typeId).isNotEmpty()) << info->typeId;
    EXPECT_TRUE (moduleHelpText ("no_such_type").isEmpty());
    EXPECT_TRUE (moduleHelpText ("output").startsWith ("Where the sound leaves the rack for Live."));
}

TEST (HelpTexts, MacKeysReadAsCtrlAndOnlyTheSequencerNamesOne)
{
    EXPECT_EQ (withCtrlKeys ("Cmd+Z, then Cmd+Shift+Z; not cmd+ or Cmd-"), "Ctrl+Z, then Ctrl+Shift+Z; not cmd+ or Cmd-");

    for (const auto& entry : portHelpTable())
        EXPECT_FALSE (entry.second.text.contains ("Cmd+") || entry.second.text.contains ("Ctrl+")) << entry.first;

    for (const auto* info : moduleCatalogue())
    {
        const auto text = moduleHelpText (info->typeId);
        EXPECT_FALSE (text.contains ("Cmd+")) << info->typeId;
        EXPECT_EQ (text.contains ("Ctrl+"), info->typeId == "seq16") << info->typeId;
    }
    EXPECT_TRUE (moduleHelpText ("seq16").contains ("and Ctrl+Z takes a roll back."));
}

TEST (HelpTexts, SuggestionNames)
{
    struct Case { const char* key; const char* name; };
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
    const juce::juce_wchar enDash = 0x2013, minus = 0x2212, emDash = 0x2014, middleDot = 0x00b7,
                           rightArrow = 0x2192;
    const auto hasChar = [] (const juce::String& s, juce::juce_wchar c) { return s.indexOfChar (c) >= 0; };

    const auto& vel = helpOf ("midi_in", true, "vel").text;
    EXPECT_TRUE (vel.contains (juce::String ("(0") + juce::String::charToString (enDash) + "10 V)"));
    EXPECT_TRUE (hasChar (helpOf ("adsr", true, "inv").text, minus));
    EXPECT_TRUE (helpOf ("adsr", true, "inv").text.contains (utf8 ("(0 to −10 V)")));

    Rack rack;
    const int midi = rack.addModule ("midi_in", 0, 0);
    const int vco = rack.addModule ("vco", 0, 20);
    rack.connect (midi, 0, vco, 0, 0);

    const auto tip = jackTipText (rack, { midi, true, 0 });
    ASSERT_TRUE (tip.has_value());
    EXPECT_TRUE (hasChar (tip->title, middleDot));
    EXPECT_TRUE (tip->body.endsWith (utf8 ("Patched to: VCO · V/OCT")));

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
    for (const auto* info : moduleCatalogue())
        EXPECT_FALSE (hasChar (moduleHelpText (info->typeId), 0xfffd));
}

//==============================================================================
// Jack tips and module help

struct JackTexts : ::testing::Test
{
    Rack rack;

    int add (const char* type, int row, int hp)
    {
        const int id = rack.addModule (type, row, hp);
        EXPECT_GT (id, 0) << type;
        return id;
    }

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
    EXPECT_EQ (tip->body, expectedBody + utf8 ("\nPatched to: ADSR · GATE, VCA · CV"));
}

TEST_F (JackTexts, TipOfAnInputSaysWhereItComesFrom)
{
    const int adsr = add ("adsr", 0, 0);
    const int vca = add ("vca", 0, 20);
    const int cv = port (vca, false, "cv");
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
    EXPECT_FALSE (jackTipText (rack, { vca + 1, false, 0 }).has_value());
    EXPECT_FALSE (jackTipText (rack, { vca, false, 2 }).has_value());
    EXPECT_FALSE (jackTipText (rack, { vca, true, -1 }).has_value());

    test::TestModuleTypes types;
    const int probe = add ("test_probe", 1, 0);
    EXPECT_FALSE (jackTipText (rack, { probe, false, 0 }).has_value());
}

TEST_F (JackTexts, JackNames)
{
    const int seq = add ("seq16", 0, 0);
    EXPECT_EQ (jackName (rack, seq, false, 3), utf8 ("SEQ 16 · TRANSP"));
    EXPECT_EQ (jackName (rack, seq, true, 2), utf8 ("SEQ 16 · V/OCT"));
    EXPECT_EQ (jackName (rack, seq, true, 9), "SEQ 16");
    EXPECT_EQ (jackName (rack, seq + 1, true, 0), "");
}

TEST (ModuleHelp, BoxNamesTheModuleAndEndsWithTheJackHint)
{
    const auto box = moduleHelpBox (*findModuleInfo ("seq16"));
    ASSERT_TRUE (box.has_value());
    EXPECT_EQ (box->title, utf8 ("SEQ 16  ·  STEP SEQUENCER"));
    EXPECT_TRUE (box->message.startsWith ("A 16-step sequencer locked to Live's tempo."));
    EXPECT_TRUE (box->message.contains ("Ctrl+Z takes a roll back."));
    EXPECT_TRUE (box->message.endsWith ("back.\n\nHover over any jack for a tip; right-click a jack to patch it."));

    ModuleInfo unknown;
    unknown.typeId = "no_such_type";
    EXPECT_FALSE (moduleHelpBox (unknown).has_value());
}

//==============================================================================
// The jack menu

struct JackMenu : JackTexts
{
    struct Line
    {
        JackMenuItem::Kind kind;
        int id;
        juce::String text;
        bool enabled;
        bool ticked;
    };

    static std::vector<Line> lines (const JackMenuModel& model)
    {
        std::vector<Line> result;
        for (const auto& item : model.items)
            result.push_back ({ item.kind, item.id, item.text, item.enabled, item.ticked });
        return result;
    }

    static void expectLines (const JackMenuModel& model, const std::vector<Line>& expected)
    {
        const auto actual = lines (model);
        ASSERT_EQ (actual.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (actual[i].kind, expected[i].kind);
            EXPECT_EQ (actual[i].id, expected[i].id);
            EXPECT_EQ (actual[i].text, expected[i].text);
            EXPECT_EQ (actual[i].enabled, expected[i].enabled);
            EXPECT_EQ (actual[i].ticked, expected[i].ticked);
        }
    }

    int cableCount() const { return (int) rack.getCables().size(); }

    static constexpr auto header = JackMenuItem::header;
    static constexpr auto item = JackMenuItem::item;
    static constexpr auto separator = JackMenuItem::separator;
    static constexpr auto submenu = JackMenuItem::submenu;
};

TEST_F (JackMenu, MidiPitchWithTwoVcosNumbersThemInReadingOrder)
{
    const int midi = add ("midi_in", 0, 0);
    const int lowerVco = add ("vco", 1, 10);   // added first, but in the lower row
    const int upperVco = add ("vco", 0, 40);
    const int voct = port (midi, true, "voct");

    auto model = buildJackMenu (rack, { midi, true, voct });
    expectLines (model, {
        { header, 0, "MIDI IN  V/OCT  (output)", true, false },
        { header, 0, "WHERE TO PATCH IT", true, false },
        { item, 1000, utf8 ("→ VCO 1  V/OCT"), true, false },
        { item, 1001, utf8 ("→ VCO 2  V/OCT"), true, false },
        { item, 1002, utf8 ("+ add a 3 OSC  —  patch its V/OCT"), true, false },
        { item, 1003, utf8 ("+ add a WAVETABLE  —  patch its V/OCT"), true, false },
        { item, 1004, utf8 ("+ add a VCF  —  patch its KEY"), true, false },
        { item, 1005, utf8 ("+ add a SEQ 16  —  patch its TRANSP"), true, false },
        { separator, 0, "", true, false },
        { item, 2, "What does the MIDI IN do?", true, false },
    });
    ASSERT_EQ (model.suggestions.size(), 6u);
    EXPECT_EQ (model.suggestions[0].moduleId, upperVco);
    EXPECT_EQ (model.suggestions[1].moduleId, lowerVco);
    EXPECT_EQ (model.suggestions[4].moduleId, 0);
    EXPECT_EQ (model.suggestions[4].typeId, "vcf");
    EXPECT_EQ (model.suggestions[4].port, 2);

    // Patched to the second VCO: listed as a connection, its suggestion ticked
    // and disabled, and the cable items appear.
    rack.connect (midi, voct, lowerVco, 0, 0);
    model = buildJackMenu (rack, { midi, true, voct });
    expectLines (model, {
        { header, 0, "MIDI IN  V/OCT  (output)", true, false },
        { item, -1, utf8 ("→ VCO · V/OCT"), false, true },
        { header, 0, "WHERE TO PATCH IT", true, false },
        { item, 1000, utf8 ("→ VCO 1  V/OCT"), true, false },
        { item, 1001, utf8 ("→ VCO 2  V/OCT"), false, true },
        { item, 1002, utf8 ("+ add a 3 OSC  —  patch its V/OCT"), true, false },
        { item, 1003, utf8 ("+ add a WAVETABLE  —  patch its V/OCT"), true, false },
        { item, 1004, utf8 ("+ add a VCF  —  patch its KEY"), true, false },
        { item, 1005, utf8 ("+ add a SEQ 16  —  patch its TRANSP"), true, false },
        { separator, 0, "", true, false },
        { submenu, 0, "Cable colour", true, false },
        { item, 1, "Unplug cable", true, false },
        { separator, 0, "", true, false },
        { item, 2, "What does the MIDI IN do?", true, false },
    });

    const auto& colours = model.items[10].subItems;
    ASSERT_EQ (colours.size(), 8u);
    const char* names[] = { "Amber", "Red", "Blue", "Green", "Yellow", "Purple", "Pink", "White" };
    for (int c = 0; c < 8; ++c)
    {
        EXPECT_EQ (colours[(size_t) c].id, 100 + c);
        EXPECT_EQ (colours[(size_t) c].text, names[c]);
        EXPECT_FALSE (colours[(size_t) c].ticked);
    }
}

TEST_F (JackMenu, AnInputIsOfferedOutputsAndASingleModuleIsNotNumbered)
{
    const int vco = add ("vco", 0, 0);
    const int vcf = add ("vcf", 0, 20);
    const auto model = buildJackMenu (rack, { vcf, false, port (vcf, false, "in") });
    expectLines (model, {
        { header, 0, "VCF  IN  (input)", true, false },
        { header, 0, "WHAT TO PATCH IN", true, false },
        { item, 1000, utf8 ("← VCO  SAW"), true, false },
        { item, 1001, utf8 ("+ add a 3 OSC  —  patch its MONO"), true, false },
        { item, 1002, utf8 ("+ add a WAVETABLE  —  patch its OUT"), true, false },
        { item, 1003, utf8 ("+ add a MIXER  —  patch its OUT"), true, false },
        { item, 1004, utf8 ("+ add a NOISE  —  patch its WHITE"), true, false },
        { separator, 0, "", true, false },
        { item, 2, "What does the VCF do?", true, false },
    });
    EXPECT_EQ (model.suggestions[0].moduleId, vco);
    EXPECT_EQ (model.suggestions[0].port, port (vco, true, "saw"));
}

TEST_F (JackMenu, AJackWithoutHelpHasNoSuggestionSection)
{
    test::TestModuleTypes types;
    const int source = add ("test_source", 0, 0);
    const int probe = add ("test_probe", 0, 10);
    rack.connect (source, 0, probe, 1, 0);

    expectLines (buildJackMenu (rack, { probe, false, 1 }), {
        { header, 0, "TEST_PROBE  AUX  (input)", true, false },
        { item, -1, utf8 ("← TEST_SOURCE · OUT"), false, true },
        { separator, 0, "", true, false },
        { submenu, 0, "Cable colour", true, false },
        { item, 1, "Unplug cable", true, false },
        { separator, 0, "", true, false },
        { item, 2, "What does the TEST_PROBE do?", true, false },
    });
    EXPECT_TRUE (buildJackMenu (rack, { probe + 1, false, 0 }).items.empty());
    EXPECT_TRUE (buildJackMenu (rack, { probe, true, 1 }).items.empty());
}

TEST_F (JackMenu, AddingAModuleOfTheJacksOwnTypePatchesItInOneUndoStep)
{
    const int vco = add ("vco", 2, 30);
    const int sqr = port (vco, true, "sqr");
    rack.clearHistory();
    const int colourBefore = rack.getCableCounter();

    const auto model = buildJackMenu (rack, { vco, true, sqr });
    const auto found = std::find_if (model.items.begin(), model.items.end(), [] (const JackMenuItem& i)
                                     { return i.text == utf8 ("+ add a VCO  —  patch its SYNC"); });
    ASSERT_NE (found, model.items.end());

    EXPECT_EQ (handleJackMenuChoice (rack, model, found->id), JackMenuOutcome::done);
    ASSERT_EQ (rack.getModules().size(), 2u);
    const auto& added = rack.getModules()[1];
    EXPECT_EQ (added.module->info.typeId, "vco");
    EXPECT_EQ (added.row, 2);
    EXPECT_EQ (added.hp, 30 + findModuleInfo ("vco")->widthHP);

    ASSERT_EQ (cableCount(), 1);
    const auto cable = rack.getCables()[0];
    EXPECT_EQ (cable.from, vco);
    EXPECT_EQ (cable.fromPort, sqr);
    EXPECT_EQ (cable.to, added.module->id);
    EXPECT_EQ (cable.toPort, port (vco, false, "sync"));
    EXPECT_EQ (cable.colour, colourBefore % kCableColours);
    EXPECT_EQ (rack.getCableCounter(), colourBefore + 1);

    EXPECT_EQ (rack.undoSize(), 1);
    rack.undo();
    EXPECT_EQ (rack.getModules().size(), 1u);
    EXPECT_EQ (cableCount(), 0);
}

TEST_F (JackMenu, AnExistingModuleIsPatchedFromAnInputReplacingItsOldCable)
{
    const int vca = add ("vca", 0, 0);
    const int vcf = add ("vcf", 0, 20);
    const int vco = add ("vco", 1, 0);
    const int in = port (vca, false, "in");
    rack.connect (vco, port (vco, true, "saw"), vca, in, 0);
    rack.clearHistory();

    const auto model = buildJackMenu (rack, { vca, false, in });
    ASSERT_FALSE (model.suggestions.empty());
    EXPECT_EQ (model.suggestions[0].moduleId, vcf);   // "vcf.lp" comes first

    EXPECT_EQ (handleJackMenuChoice (rack, model, JackMenuIds::firstSuggestion), JackMenuOutcome::done);
    ASSERT_EQ (cableCount(), 1);
    EXPECT_EQ (rack.getCables()[0].from, vcf);
    EXPECT_EQ (rack.getCables()[0].fromPort, port (vcf, true, "lp"));
    EXPECT_EQ (rack.getCables()[0].to, vca);
    EXPECT_EQ (rack.undoSize(), 1);

    // Chosen again from the same, now stale menu: already patched, nothing to do.
    EXPECT_EQ (handleJackMenuChoice (rack, model, JackMenuIds::firstSuggestion), JackMenuOutcome::nothing);
    EXPECT_EQ (rack.undoSize(), 1);
}

TEST_F (JackMenu, AFullRackAddsNothingAndLeavesNoStep)
{
    ASSERT_TRUE (rack.resize (1, 20));
    const int vco = add ("vco", 0, 0);
    add ("vcf", 0, 10);   // 10 + 10 HP fill the row
    rack.clearHistory();
    const int counter = rack.getCableCounter();

    const auto model = buildJackMenu (rack, { vco, true, port (vco, true, "sqr") });
    const auto offer = std::find_if (model.suggestions.begin(), model.suggestions.end(),
                                     [] (const JackSuggestion& s) { return s.moduleId == 0; });
    ASSERT_NE (offer, model.suggestions.end());
    const int id = JackMenuIds::firstSuggestion + (int) (offer - model.suggestions.begin());

    EXPECT_EQ (handleJackMenuChoice (rack, model, id), JackMenuOutcome::rackFull);
    EXPECT_EQ (rack.getModules().size(), 2u);
    EXPECT_EQ (cableCount(), 0);
    EXPECT_EQ (rack.undoSize(), 0);
    EXPECT_EQ (rack.getCableCounter(), counter);
    EXPECT_EQ (rackFullTitle(), "The rack is full");
    EXPECT_EQ (jackMenuRackFullMessage(), "There's no room for another module. Make the rack bigger in the RACK menu.");
}

TEST_F (JackMenu, UnplugAllIsOneUndoStep)
{
    const int lfo = add ("lfo", 0, 0);
    const int vcf = add ("vcf", 0, 10);
    const int vco = add ("vco", 1, 0);
    const int vca = add ("vca", 1, 20);
    const int sin = port (lfo, true, "sin");
    rack.connect (lfo, sin, vcf, port (vcf, false, "cv"), 0);
    rack.connect (vco, 0, vca, 1, 0);
    rack.connect (lfo, sin, vco, port (vco, false, "fm"), 0);
    rack.connect (lfo, sin, vca, port (vca, false, "cv"), 0);
    rack.clearHistory();

    const auto model = buildJackMenu (rack, { lfo, true, sin });
    ASSERT_EQ (model.cables.size(), 3u);
    const auto unplug = std::find_if (model.items.begin(), model.items.end(),
                                      [] (const JackMenuItem& i) { return i.id == JackMenuIds::unplug; });
    ASSERT_NE (unplug, model.items.end());
    EXPECT_EQ (unplug->text, "Unplug all 3 cables");

    EXPECT_EQ (handleJackMenuChoice (rack, model, JackMenuIds::unplug), JackMenuOutcome::done);
    ASSERT_EQ (cableCount(), 1);
    EXPECT_EQ (rack.getCables()[0].from, vco);
    EXPECT_EQ (rack.undoSize(), 1);

    rack.undo();
    EXPECT_EQ (cableCount(), 4);
    EXPECT_EQ (cablesAtJack (rack, { lfo, true, sin }).size(), 3u);
}

TEST_F (JackMenu, RecolourGivesEveryCableAtTheJackTheColourInOneStep)
{
    const int lfo = add ("lfo", 0, 0);
    const int vcf = add ("vcf", 0, 10);
    const int vco = add ("vco", 1, 0);
    const int tri = port (lfo, true, "tri");
    rack.connect (lfo, tri, vcf, port (vcf, false, "cv"), 0);
    rack.connect (lfo, tri, vco, port (vco, false, "pwm"), 5);
    rack.connect (vco, 0, vcf, 0, 7);
    rack.clearHistory();
    const int version = rack.getGraphVersion();

    const auto blue = JackMenuIds::firstColour + 2;
    EXPECT_EQ (handleJackMenuChoice (rack, buildJackMenu (rack, { lfo, true, tri }), blue), JackMenuOutcome::done);
    EXPECT_EQ (rack.getCables()[0].colour, 2);
    EXPECT_EQ (rack.getCables()[1].colour, 2);
    EXPECT_EQ (rack.getCables()[2].colour, 7);
    EXPECT_EQ (rack.undoSize(), 1);
    EXPECT_GT (rack.getGraphVersion(), version);

    // An input's one cable.
    const int pink = JackMenuIds::firstColour + 6;
    EXPECT_EQ (handleJackMenuChoice (rack, buildJackMenu (rack, { vcf, false, 0 }), pink), JackMenuOutcome::done);
    EXPECT_EQ (rack.getCables()[2].colour, 6);
    EXPECT_EQ (rack.getCables()[0].colour, 2);
    EXPECT_EQ (rack.undoSize(), 2);

    rack.undo();
    rack.undo();
    EXPECT_EQ (rack.getCables()[0].colour, 0);
    EXPECT_EQ (rack.getCables()[1].colour, 5);
}

// The menu stays open while the keyboard still works: an undo can take its
// cable away and another cable can take its old place in the list.
TEST_F (JackMenu, AChoiceAfterAnUndoRemovedItsCableTouchesNoOtherCable)
{
    const int lfo = add ("lfo", 0, 0);
    const int adsr = add ("adsr", 0, 10);
    const int vcf = add ("vcf", 0, 20);
    const int vca = add ("vca", 1, 0);
    rack.connect (lfo, 0, vcf, port (vcf, false, "cv"), 1);
    rack.connect (adsr, 0, vca, port (vca, false, "cv"), 3);   // index 1

    const auto model = buildJackMenu (rack, { adsr, true, 0 });
    ASSERT_EQ (model.cables.size(), 1u);
    ASSERT_EQ (model.cables[0].index, 1);

    rack.undo();                                                // the ADSR's cable goes
    rack.connect (lfo, 0, vcf, port (vcf, false, "res"), 4);   // another takes index 1
    const int steps = rack.undoSize();

    for (const int id : { JackMenuIds::unplug, JackMenuIds::firstColour + 2 })
    {
        SCOPED_TRACE (id);
        handleJackMenuChoice (rack, model, id);
        ASSERT_EQ (cableCount(), 2);
        EXPECT_EQ (rack.getCables()[0].colour, 1);
        EXPECT_EQ (rack.getCables()[1].toPort, port (vcf, false, "res"));
        EXPECT_EQ (rack.getCables()[1].colour, 4);
        EXPECT_EQ (rack.undoSize(), steps);
    }
}

TEST_F (JackMenu, TheRecordedCableIsFoundWhereverItMoved)
{
    const int lfo = add ("lfo", 0, 0);
    const int vcf = add ("vcf", 0, 10);
    const int vca = add ("vca", 1, 0);
    rack.connect (lfo, 0, vcf, port (vcf, false, "cv"), 0);
    rack.connect (lfo, 1, vca, port (vca, false, "cv"), 0);   // index 1

    const auto model = buildJackMenu (rack, { vca, false, port (vca, false, "cv") });
    rack.removeCable (0);                                      // it moves to index 0

    handleJackMenuChoice (rack, model, JackMenuIds::firstColour + 3);
    ASSERT_EQ (cableCount(), 1);
    EXPECT_EQ (rack.getCables()[0].colour, 3);
    handleJackMenuChoice (rack, model, JackMenuIds::unplug);
    EXPECT_EQ (cableCount(), 0);
}

TEST_F (JackMenu, SuggestionsForModulesThatAreGoneDoNothing)
{
    const int midi = add ("midi_in", 0, 0);
    const int vco = add ("vco", 0, 10);
    const auto model = buildJackMenu (rack, { midi, true, 0 });
    ASSERT_EQ (model.suggestions[0].moduleId, vco);

    rack.removeModule (vco);
    const int steps = rack.undoSize();
    EXPECT_EQ (handleJackMenuChoice (rack, model, JackMenuIds::firstSuggestion), JackMenuOutcome::nothing);
    EXPECT_EQ (rack.undoSize(), steps);

    // The jack's own module gone: not even an add.
    rack.removeModule (midi);
    EXPECT_EQ (handleJackMenuChoice (rack, model, JackMenuIds::firstSuggestion + 1), JackMenuOutcome::nothing);
    EXPECT_TRUE (rack.getModules().empty());

    for (const int id : { 0, -1, 3, 99, 1000 + (int) model.suggestions.size() })
        EXPECT_EQ (handleJackMenuChoice (rack, model, id), JackMenuOutcome::nothing) << id;
    EXPECT_EQ (handleJackMenuChoice (rack, model, JackMenuIds::help), JackMenuOutcome::showHelp);
}

TEST_F (JackMenu, PatchToWorksOnItsOwn)
{
    const int midi = add ("midi_in", 0, 0);
    const int gate = port (midi, true, "gate");
    const int adsrGate = findModuleInfo ("adsr")->findInput ("gate");

    EXPECT_EQ (patchTo (rack, { midi, true, gate }, "adsr", adsrGate, 0), PatchResult::patched);
    ASSERT_EQ (rack.getModules().size(), 2u);
    const int adsr = rack.getModules()[1].module->id;
    EXPECT_EQ (rack.getModules()[1].hp, findModuleInfo ("midi_in")->widthHP);
    ASSERT_EQ (cableCount(), 1);
    EXPECT_EQ (rack.getCables()[0].to, adsr);

    EXPECT_EQ (patchTo (rack, { midi, true, gate }, "adsr", adsrGate, adsr), PatchResult::skipped);
    EXPECT_EQ (patchTo (rack, { midi, true, gate }, "vca", 0, adsr), PatchResult::skipped);   // wrong type
    EXPECT_EQ (patchTo (rack, { midi, true, gate }, "adsr", 7, 0), PatchResult::skipped);     // no such port
    EXPECT_EQ (patchTo (rack, { midi, true, gate }, "no_type", 0, 0), PatchResult::skipped);
    EXPECT_EQ (rack.getModules().size(), 2u);
    EXPECT_EQ (cableCount(), 1);
}

} // namespace
} // namespace ovn

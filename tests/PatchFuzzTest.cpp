// Feeds mutated patch documents to the loader and plays what it builds: bad
// input must be repaired into a valid rack that renders finite audio, never
// crash. Deterministic: the same iterations run every time. OVN_FUZZ_ITERATIONS
// runs more (scripts/fuzz.sh does, under the sanitizers); OVN_FUZZ_LAST names a
// file that receives each document before it is loaded, to keep the one that
// crashed.

#include "engine/BuiltInPatches.h"
#include "engine/XmlValueTree.h"
#include "support/PatchTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <set>

namespace ovn
{
namespace
{

using namespace test;

// Text that is not a number parses to 0 and is raised to 1, so "abc" runs a single iteration;
// unset gives 50000.
int iterationsToRun()
{
    if (const char* text = std::getenv ("OVN_FUZZ_ITERATIONS"))
        return juce::jmax (1, juce::String (text).getIntValue());
    return 50000;
}

// The run stops early when its time is up, so it stays short on a slow
// machine and grows with the module library only up to this bound.
double secondsToRun()
{
    // Unparsable or small values are clamped to one second; unset gives 30.
    if (const char* text = std::getenv ("OVN_FUZZ_SECONDS"))
        return juce::jmax (1.0, juce::String (text).getDoubleValue());
    return 30.0;
}

// Every seed is a valid saved rack: the starter patch, the basic polysynth built on the same rack,
// and an 8-row, 200-wide rack filled by fillWithEveryType. Each mutation starts from a copy of one
// of them, so the loader sees documents that are close to real ones.
std::vector<std::unique_ptr<juce::XmlElement>> seedDocuments()
{
    std::vector<std::unique_ptr<juce::XmlElement>> seeds;
    const auto add = [&seeds] (const Rack& rack) { seeds.push_back (rack.savePatch (false).createXml()); };

    Rack rack;
    rack.buildStarterPatch();
    add (rack);
    rack.buildBasicPolysynth();
    add (rack);

    Rack everyType;
    everyType.resize (8, 200);
    fillWithEveryType (everyType);
    add (everyType);
    return seeds;
}

// Edge values for 32-bit signed and unsigned ints, overflowing and underflowing exponents, NaN and
// infinity spellings, signs without digits, padded and half-numeric text.
const char* const hostileTexts[] {
    "1e300", "-1e300", "1e400", "nan", "-nan", "NaN", "inf", "-inf", "99999999999999999999", "-99999999999999999999",
    "2147483647", "-2147483648", "2147483648", "4294967296", "-1", "0", "1", "7", "8", "63", "64", "",
    "abc", "0x7f", "1e", "--3", " 12 ", "3.999999", "1e-320", "-0", "+", "-", "12abc",
    "1e4294967297", "1e-4294967297", "2e2147483648", "1e99999", "9e999999999999",
};

// nextInt(4) picks a case, and 2 and 3 both fall to default, so half the values come from
// hostileTexts. A quarter are ints in [-300, 300) and a quarter are doubles scaled by up to 10^39.
juce::String hostileNumber (juce::Random& random)
{
    switch (random.nextInt (4))
    {
        case 0:  return juce::String (random.nextInt ({ -300, 300 }));
        case 1:  return juce::String ((random.nextDouble() - 0.5) * std::pow (10.0, random.nextInt (40)));
        default: return hostileTexts[random.nextInt ((int) std::size (hostileTexts))];
    }
}

// Gives nullptr when root has no child elements, so every caller must check before dereferencing.
juce::XmlElement* randomChild (juce::XmlElement& root, juce::Random& random)
{
    const int n = root.getNumChildElements();
    return n > 0 ? root.getChildElement (random.nextInt (n)) : nullptr;
}

// Picks a random catalogue type and one of its input or output lists, and uses "left" when that
// list is empty; the catalogue must not be empty. The id usually belongs to another type than the
// module at the cable end.
juce::String anyJackId (juce::Random& random)
{
    const auto& infos = moduleCatalogue();
    const auto* info = infos[(size_t) random.nextInt ((int) infos.size())];
    const auto& jacks = random.nextBool() ? info->inputs : info->outputs;
    return jacks.empty() ? juce::String ("left") : jacks[(size_t) random.nextInt ((int) jacks.size())].id;
}

// Applies one of twelve equally likely edits to root or to child. child is picked once, before the
// switch, and every case that uses it checks for null.
void mutate (juce::XmlElement& root, juce::Random& random)
{
    static const char* const numericNames[] { "id", "row", "hp", "from", "to", "colour", "rows", "width" };
    auto* child = randomChild (root, random);

    switch (random.nextInt (12))
    {
        case 0:   // any attribute gets a hostile value
        {
            // When a child exists it is the target four times in five, otherwise the root;
            // elements with no attributes are left alone.
            auto& element = child != nullptr && random.nextInt (5) > 0 ? *child : root;
            if (const int n = element.getNumAttributes(); n > 0)
                element.setAttribute (element.getAttributeName (random.nextInt (n)), hostileNumber (random));
            break;
        }
        case 1:   // a structural number gets one
        {
            auto& element = child != nullptr ? *child : root;
            // The name is set whether or not the element already had it, so this can add
            // attributes like "hp" to a cable or "from" to a module.
            element.setAttribute (numericNames[random.nextInt ((int) std::size (numericNames))], hostileNumber (random));
            break;
        }
        case 2:   // duplicated element
            // The index runs to the child count inclusive, so the copy may also be appended at the
            // end.
            if (child != nullptr)
                root.insertChildElement (new juce::XmlElement (*child), random.nextInt (root.getNumChildElements() + 1));
            break;
        case 3:   // removed element
            // The true argument deletes child, so child must not be touched after this line.
            if (child != nullptr)
                root.removeChildElement (child, true);
            break;
        case 4:   // two modules swap ids
            // other can be the same element as child, in which case the swap changes nothing.
            if (auto* other = randomChild (root, random); child != nullptr && other != nullptr)
            {
                const auto id = child->getStringAttribute ("id");
                child->setAttribute ("id", other->getStringAttribute ("id"));
                other->setAttribute ("id", id);
            }
            break;
        case 5:   // another type, an unknown one or none
            if (child != nullptr)
            {
                const auto& infos = moduleCatalogue();
                // pick is in [0, size + 1]. With ten types, 0 to 9 set a real type, 10 sets an
                // unknown one and 11 removes the attribute.
                const int pick = random.nextInt ((int) infos.size() + 2);
                if (pick < (int) infos.size())
                    child->setAttribute ("type", infos[(size_t) pick]->typeId);
                else if (pick == (int) infos.size())
                    child->setAttribute ("type", "no_such_type");
                else
                    child->removeAttribute ("type");
            }
            break;
        case 6:   // a cable end names some other jack
            if (child != nullptr)
                child->setAttribute (random.nextBool() ? "fromPort" : "toPort", anyJackId (random));
            break;
        case 7:   // a macro link on some parameter
            if (child != nullptr)
                if (const auto* info = findModuleInfo (child->getStringAttribute ("type")); info != nullptr && ! info->params.empty())
                    child->setAttribute ("m_" + info->params[(size_t) random.nextInt ((int) info->params.size())].id,
                                         hostileNumber (random));
            break;
        case 8:   // an attribute disappears
            if (child != nullptr && child->getNumAttributes() > 0)
                child->removeAttribute (child->getAttributeName (random.nextInt (child->getNumAttributes())));
            break;
        case 9:   // a module becomes a cable or the other way round
            if (child != nullptr)
                child->setTagName (child->hasTagName ("MODULE") ? "CABLE" : "MODULE");
            break;
        case 10:  // a name the framework's own conversion would decode as a sized block
        {
            static const char* const blocks[] { "-1.", "2147483647.", "300000000.", "8.AAAAAAAAAAA", "4.", "x" };
            // Half the time an existing attribute name gets the "base64:" prefix, so both the
            // plain and the prefixed attribute exist; otherwise the name is "x".
            auto& element = child != nullptr && random.nextInt (5) > 0 ? *child : root;
            const juce::String name = element.getNumAttributes() > 0 && random.nextBool()
                                    ? element.getAttributeName (random.nextInt (element.getNumAttributes()))
                                    : juce::String ("x");
            element.setAttribute ("base64:" + name, blocks[random.nextInt ((int) std::size (blocks))]);
            break;
        }
        default:  // an element moves
            if (child != nullptr)
            {
                // The copy is taken before removal because removeChildElement deletes child; it is
                // then reinserted among the remaining count + 1 positions.
                auto* moved = new juce::XmlElement (*child);
                root.removeChildElement (child, true);
                root.insertChildElement (moved, random.nextInt (root.getNumChildElements() + 1));
            }
            break;
    }
}

// Values the state or a host may hand over already typed, not as text.
void mutateTyped (juce::ValueTree& patch, juce::Random& random)
{
    // Three times in four a random child is the target, otherwise the patch itself; a target
    // without properties is left unchanged.
    auto target = patch.getNumChildren() > 0 && random.nextInt (4) > 0
                ? patch.getChild (random.nextInt (patch.getNumChildren())) : patch;
    if (target.getNumProperties() == 0)
        return;

    // The values are NaN, infinity, huge doubles, 64-bit ints outside the int range, a bool, an
    // array and a void var.
    const juce::var values[] { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -1.0e300, 1.0e300, (juce::int64) 1 << 40, -((juce::int64) 1 << 62), true,
                               juce::var (juce::Array<juce::var> { 1, 2 }), juce::var() };
    target.setProperty (target.getPropertyName (random.nextInt (target.getNumProperties())),
                        values[random.nextInt ((int) std::size (values))], nullptr);
}

// What every load must leave, however bad its input.
juce::String rackFaults (const Rack& rack, bool loaded = true)
{
    // Each fault is appended with "; ", so an empty result means the rack passed every check. The
    // checks are rack size, unique ids in [1, getMaxId()], placement inside the rack, no overlap
    // in a row, each parameter inside its range, macro slots, and cables.
    juce::String faults;
    if (rack.getRows() < 1 || rack.getRows() > kMaxRows || rack.getWidth() < kMinWidth || rack.getWidth() > kMaxWidth)
        faults << "size " << rack.getRows() << "x" << rack.getWidth() << "; ";

    std::set<int> ids;
    const auto& slots = rack.getModules();
    for (size_t i = 0; i < slots.size(); ++i)
    {
        const auto& a = slots[i];
        const int w = a.module->info.widthHP;
        // insert(...).second is false for an id already seen, so a duplicate is reported at its
        // second module.
        if (a.module->id < 1 || ! ids.insert (a.module->id).second || a.module->id > rack.getMaxId())
            faults << "id " << a.module->id << "; ";
        if (a.row < 0 || a.row >= rack.getRows() || a.hp < 0 || a.hp + w > rack.getWidth())
            faults << "place of " << a.module->id << "; ";
        // These are half-open intervals on the same row. A module at hp 0 with width 4 and one at
        // hp 4 do not overlap, because 4 < 4 is false.
        for (size_t j = 0; j < i; ++j)
            if (slots[j].row == a.row && a.hp < slots[j].hp + slots[j].module->info.widthHP && slots[j].hp < a.hp + w)
                faults << "overlap " << a.module->id << "; ";
        for (int p = 0; p < a.module->paramCount(); ++p)
        {
            const auto& spec = a.module->info.params[(size_t) p];
            const float v = a.module->getParam (p);
            // The comparison is negated, so NaN, which fails both comparisons, is counted as out
            // of range.
            if (! (v >= spec.range.start && v <= spec.range.end))
                faults << "value " << spec.id << "=" << v << "; ";
            // -1 is the lowest allowed entry; slots go up to kMacroCount - 1.
            if (a.module->macroMap[(size_t) p] < -1 || a.module->macroMap[(size_t) p] >= kMacroCount)
                faults << "macro " << spec.id << "; ";
        }
    }

    // Holds (module, input port) pairs, so a second cable into the same input is reported.
    std::set<std::pair<int, int>> inputs;
    for (const auto& cable : rack.getCables())
    {
        const auto from = rack.getModule (cable.from);
        const auto to = rack.getModule (cable.to);
        // isPositiveAndBelow accepts 0 up to size - 1, so port indexes must exist on the module
        // actually found.
        if (from == nullptr || to == nullptr
            || ! juce::isPositiveAndBelow (cable.fromPort, (int) from->outputs.size())
            || ! juce::isPositiveAndBelow (cable.toPort, (int) to->inputs.size())
            || ! inputs.insert ({ cable.to, cable.toPort }).second
            || cable.colour < 0 || cable.colour >= kCableColours)
            faults << "cable " << cable.from << ">" << cable.to << "; ";
    }
    // Undo leaves the colour counter where the user's cables took it; a load resets it.
    if (loaded && rack.getCableCounter() != (int) rack.getCables().size())
        faults << "cable counter; ";
    return faults;
}

// Returns false at the first NaN or infinity.
bool allFinite (const std::vector<float>& samples)
{
    for (float s : samples)
        if (! std::isfinite (s))
            return false;
    return true;
}

TEST (PatchFuzz, MutatedDocumentsLoadIntoValidRacksThatPlay)
{
    const auto seeds = seedDocuments();
    const int iterations = iterationsToRun();
    const juce::File keep (juce::String (std::getenv ("OVN_FUZZ_LAST") != nullptr ? std::getenv ("OVN_FUZZ_LAST") : ""));

    // The fixed seed makes every run produce the same mutations, so a failing iteration number
    // reproduces.
    juce::Random random (20261214);
    Rack rack;
    Rack reloaded;
    // The player is bound to rack and plays whatever rack last loaded, so each loadPatch must
    // fully replace the previous state.
    RackPlayer player (rack);
    const auto chord = RackPlayer::chord ({ 48, 60, 64, 67, 71 });

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 1000.0 * secondsToRun();
    long modulesLoaded = 0, cablesLoaded = 0;
    int iteration = 0;
    for (; iteration < iterations && juce::Time::getMillisecondCounterHiRes() < deadline; ++iteration)
    {
        // Seeds are taken in turn. With three seeds, iterations 0, 3 and 6 start from the starter
        // patch, 1 from the polysynth, and 2 from the full rack.
        juce::XmlElement document (*seeds[(size_t) (iteration % (int) seeds.size())]);
        // m starts in [1, 6], and --m >= 0 runs the body that many times; m = 3 gives three
        // mutations.
        for (int m = 1 + random.nextInt (6); --m >= 0;)
            mutate (document, random);
        if (keep != juce::File())
            keep.replaceWithText (document.toString());

        // One document in four also gets a typed value set after conversion, which text alone
        // cannot express.
        auto patch = valueTreeFromXml (std::make_unique<juce::XmlElement> (document));
        if (random.nextInt (4) == 0)
            mutateTyped (patch, random);

        rack.loadPatch (patch);
        modulesLoaded += (long) rack.getModules().size();
        cablesLoaded += (long) rack.getCables().size();
        const auto faults = rackFaults (rack);
        ASSERT_TRUE (faults.isEmpty()) << "iteration " << iteration << ": " << faults << "\n" << document.toString();

        const auto played = player.play (4, 256, chord);
        ASSERT_TRUE (allFinite (played)) << "iteration " << iteration << "\n" << document.toString();

        // A repaired rack is a valid one: saving and loading it changes nothing.
        if (iteration % 4 == 0)
        {
            // Runs every fourth iteration; isEquivalentTo compares the re-saved tree with the
            // first save.
            const auto saved = rack.savePatch (false);
            reloaded.loadPatch (saved);
            ASSERT_TRUE (reloaded.savePatch (false).isEquivalentTo (saved)) << "iteration " << iteration;
        }

        if (iteration % 8 == 7)
        {
            // Runs on iterations 7, 15, 23 and so on. false skips the cable counter check.
            rack.undo();
            rack.redo();
            rack.undo();
            const auto restoredFaults = rackFaults (rack, false);
            ASSERT_TRUE (restoredFaults.isEmpty()) << "iteration " << iteration << " after undo: " << restoredFaults;
            ASSERT_TRUE (allFinite (player.play (2, 100))) << "iteration " << iteration << " after undo";
        }
    }

    // The loop can stop at the deadline before reaching iterations, so iteration holds the count
    // actually run.
    std::cout << "[ fuzz     ] " << iteration << " documents, " << modulesLoaded << " modules and "
              << cablesLoaded << " cables loaded\n";
}

} // namespace
} // namespace ovn

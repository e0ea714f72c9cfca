/*
 * Implements the rack's layout and structural edits: overlap checks, free-spot search, drag
 * packing, cables, macro links, resizing, id allocation and locked accessors. Each public edit
 * takes the rack lock and opens an EditScope, so nested calls still form one undo step. Edits that
 * change modules, cables or macro links end in rebuildGraph. Moves, colours and resizes only bump
 * graphVersion so the view redraws. BatchScope holds back rebuilds until the outermost scope
 * closes, and a timer frees retired plans on the message thread.
 */
#include "Rack.h"

#include "ModuleRegistry.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace ovn
{
namespace
{

// Period of the timer whose every tick calls freeRetiredGraphs.
constexpr int timerMillis = 50;

// Placement weighs a row of distance like this many HP, so the nearest row wins first.
constexpr std::int64_t rowDistanceWeight = 1000;

// One module in planModuleMove's row packing: its width and current hp, a sort key that fixes its
// order in the row, and the packed position computed for it.
struct PackItem
{
    int id;
    int width;
    int hp;
    float key;
    int pos = 0;
};

} // namespace

// Anything outside 0..kMacroCount-1 becomes -1, e.g. 64 or -5 both give -1.
int clampMacroIndex (int macro) noexcept
{
    return macro >= 0 && macro < kMacroCount ? macro : -1;
}

// Clamps rather than wraps: 9 gives kCableColours-1 and -1 gives 0.
int clampCableColour (int colour) noexcept
{
    return juce::jlimit (0, kCableColours - 1, colour);
}

// A module counts as an output when its hostOutput() exists.
std::vector<Module*> collectOutputModules (const std::vector<RackSlot>& slots)
{
    std::vector<Module*> outputs;
    for (const auto& slot : slots)
        if (slot.module->hostOutput().exists())
            outputs.push_back (slot.module.get());
    return outputs;
}

// Linear scan, so with duplicate ids the earliest slot wins.
const RackSlot* findSlot (const std::vector<RackSlot>& slots, int moduleId) noexcept
{
    for (const auto& slot : slots)
        if (slot.module->id == moduleId)
            return &slot;
    return nullptr;
}

//==============================================================================
Rack::Rack()
{
    // Reserves the replay buffer's storage up front, at the size kReplayBytes allows for.
    replayMidi.ensureSize ((size_t) kReplayBytes);
    startTimer (timerMillis);
}

Rack::~Rack()
{
    // The timer stops first so timerCallback cannot free plans while the rest are deleted;
    // pendingGraph is taken with an exchange because it is the atomic hand-over slot.
    stopTimer();
    freeRetiredGraphs();
    delete pendingGraph.exchange (nullptr);
    delete waitingGraph;
    delete retiringGraph;
    delete currentGraph;
}

void Rack::timerCallback()
{
    freeRetiredGraphs();
}

Rack::BatchScope::BatchScope (Rack& r) : rack (r)
{
    // The lock guards only the depth counter and the deferred rebuild.
    const juce::ScopedLock sl (rack.lock);
    ++rack.batchDepth;
}

Rack::BatchScope::~BatchScope()
{
    const juce::ScopedLock sl (rack.lock);
    // Only the outermost scope runs the rebuild, and only if one was asked for while batched.
    if (--rack.batchDepth == 0 && rack.rebuildPending)
        rack.rebuildGraph();
}

//==============================================================================
int Rack::widthOf (const RackSlot& slot) const noexcept
{
    return slot.module->info.widthHP;
}

// Every bound is tested before anything is added, so a hostile row or HP near
// the int limits can never overflow a sum.
bool Rack::spanInside (int row, int hp, int widthHP) const noexcept
{
    // With width 84 and widthHP 10, hp may run from 0 to 74; 75 would end past the rack's edge.
    return row >= 0 && row < rows
        && widthHP >= 1 && widthHP <= width
        && hp >= 0 && hp <= width - widthHP;
}

bool Rack::isSpaceFree (int row, int hp, int widthHP) const
{
    const juce::ScopedLock sl (lock);
    if (! spanInside (row, hp, widthHP))
        return false;

    for (const auto& slot : modules)
        if (slot.row == row && hp < slot.hp + widthOf (slot) && slot.hp < hp + widthHP)
            return false;
    return true;
}

bool Rack::findFreeSpot (int widthHP, int preferredRow, int preferredHp, int& row, int& hp) const
{
    const juce::ScopedLock sl (lock);
    // Only the width is rejected here; the preferred row and hp are clamped below instead.
    if (widthHP < 1 || widthHP > width)
        return false;

    // Moving the preference onto the rack shifts every score by the same amount,
    // so the winner is unchanged while no distance can overflow.
    const auto pr = (std::int64_t) juce::jlimit (0, rows - 1, preferredRow);
    const auto ph = (std::int64_t) juce::jlimit (0, width, preferredHp);

    // One map of the taken HP, then the free run from each HP to its right:
    // a candidate costs one look instead of a pass over every module, so a
    // patch load that places hundreds of modules stays linear in the rack.
    std::array<std::array<bool, kMaxWidth + 1>, kMaxRows> taken {};
    // Only in-bounds slots are marked, so fill_n never writes past the map.
    for (const auto& slot : modules)
        if (spanInside (slot.row, slot.hp, widthOf (slot)))
            std::fill_n (taken[(size_t) slot.row].begin() + slot.hp, widthOf (slot), true);

    bool found = false;
    std::int64_t best = 0;
    std::array<int, kMaxWidth + 1> freeRun {};
    for (int r = 0; r < rows; ++r)
    {
        freeRun[(size_t) width] = 0;
        // Built right to left: if only hp 5 is taken in a row of width 8, runs are 5,4,3,2,1 for
        // hp 0..4, 0 at 5, then 2 and 1.
        for (int h = width - 1; h >= 0; --h)
            freeRun[(size_t) h] = taken[(size_t) r][(size_t) h] ? 0 : freeRun[(size_t) h + 1] + 1;

        for (int h = 0; h <= width - widthHP; ++h)
        {
            if (freeRun[(size_t) h] < widthHP)
                continue;
            // With preference row 1, hp 20: a spot at row 1, hp 30 scores 10, and row 0, hp 20
            // scores 1000, so the same row wins.
            const auto score = std::abs (r - pr) * rowDistanceWeight + std::abs (h - ph);
            // Strict less-than keeps the first spot found on ties, which is the lowest row, then
            // the lowest hp.
            if (! found || score < best)
            {
                found = true;
                best = score;
                row = r;
                hp = h;
            }
        }
    }
    return found;
}

// Checks every pair once, so the cost is quadratic in the module count.
bool Rack::layoutValid (const std::vector<RackSlot>& slots) const noexcept
{
    for (size_t i = 0; i < slots.size(); ++i)
    {
        const auto& a = slots[i];
        if (! spanInside (a.row, a.hp, widthOf (a)))
            return false;
        for (size_t k = i + 1; k < slots.size(); ++k)
        {
            const auto& b = slots[k];
            if (a.row == b.row && a.hp < b.hp + widthOf (b) && b.hp < a.hp + widthOf (a))
                return false;
        }
    }
    return true;
}

//==============================================================================
int Rack::addModule (const juce::String& typeId, int row, int hp)
{
    const juce::ScopedLock sl (lock);
    const EditScope edit (*this);

    const auto* info = findModuleInfo (typeId);
    // Returns 0 on failure, which no module can hold because ids start at 1.
    if (info == nullptr || ! isSpaceFree (row, hp, info->widthHP))
        return 0;

    ModulePtr module = createModule (typeId);
    if (module == nullptr)
        return 0;

    const int id = freeModuleId();
    if (id == 0)
        return 0;
    module->id = id;
    maxId = juce::jmax (maxId, id);
    // The module is prepared at the rack's current rate before it joins the list and the plan.
    module->prepare (sampleRate);
    modules.push_back ({ module, row, hp });
    rebuildGraph();
    return module->id;
}

int Rack::addModuleNear (const juce::String& typeId, int preferredRow, int preferredHp)
{
    const juce::ScopedLock sl (lock);
    const EditScope edit (*this);

    const auto* info = findModuleInfo (typeId);
    int row = 0, hp = 0;
    if (info == nullptr || ! findFreeSpot (info->widthHP, preferredRow, preferredHp, row, hp))
        return 0;
    // Re-enters the lock and EditScope through addModule; juce::CriticalSection is recursive, and
    // the nested scope adds no second undo step.
    return addModule (typeId, row, hp);
}

void Rack::removeModule (int id)
{
    const juce::ScopedLock sl (lock);
    const EditScope edit (*this);

    // Cables touching the module go first so no cable names a missing id; an unknown id changes
    // nothing but still rebuilds.
    cables.erase (std::remove_if (cables.begin(), cables.end(),
                                  [id] (const Cable& c) { return c.from == id || c.to == id; }),
                  cables.end());
    modules.erase (std::remove_if (modules.begin(), modules.end(),
                                   [id] (const RackSlot& s) { return s.module->id == id; }),
                   modules.end());
    rebuildGraph();
}

bool Rack::moveModules (const std::vector<ModuleMove>& moves)
{
    const juce::ScopedLock sl (lock);
    const EditScope edit (*this);

    // Works on a copy so the move is all or nothing; a move naming an unknown id is ignored.
    auto moved = modules;
    for (const auto& move : moves)
        for (auto& slot : moved)
            if (slot.module->id == move.id)
            {
                slot.row = move.row;
                slot.hp = move.hp;
            }

    if (! layoutValid (moved))
        return false;

    modules = std::move (moved);
    // Positions are not part of the plan, so only the view's version counter moves and no plan is
    // rebuilt.
    ++graphVersion;
    return true;
}

// Packs the dragged module into the target row, shifting its neighbours as little as needed.
// Returns the moves to apply, or an empty list when the module is unknown, the row is out of range
// or the row cannot hold them all.
std::vector<ModuleMove> Rack::planModuleMove (int id, int targetRow, int targetHp) const
{
    const juce::ScopedLock sl (lock);

    const auto dragged = std::find_if (modules.begin(), modules.end(),
                                       [id] (const RackSlot& s) { return s.module->id == id; });
    if (dragged == modules.end() || targetRow < 0 || targetRow >= rows)
        return {};

    const int w = widthOf (*dragged);
    // Clamped to the row: with width 84 and w 10, a target of 80 becomes 74 and -3 becomes 0.
    const int h = targetHp < 0 ? 0 : juce::jmin (targetHp, juce::jmax (width - w, 0));

    // Within its own row the module lands before a neighbour it was dragged onto
    // from the right and after one it was dragged onto from the left.
    float key = (float) h + (float) w / 2.0f;
    // Example: a neighbour at hp 20, width 8 has key 24. Dragging from hp 30 to h 22 gives key
    // 21.99, so the module goes before it; dragging from hp 10 to h 22 gives 30.01, so it goes
    // after.
    if (targetRow == dragged->row && h < dragged->hp)
        key = (float) h - 0.01f;
    else if (targetRow == dragged->row && h > dragged->hp)
        key = (float) (h + w) + 0.01f;

    std::vector<PackItem> items { { id, w, h, key } };
    for (const auto& slot : modules)
        if (slot.row == targetRow && slot.module->id != id)
            items.push_back ({ slot.module->id, widthOf (slot), slot.hp,
                               (float) slot.hp + (float) widthOf (slot) / 2.0f });

    // A stable sort keeps the dragged item, which is inserted first, ahead of any neighbour with
    // an equal key.
    std::stable_sort (items.begin(), items.end(),
                      [] (const PackItem& a, const PackItem& b) { return a.key < b.key; });

    // Push right just enough to clear the left neighbours, then pull back left
    // from the row's end; a row that cannot hold them all ends up below 0.
    int edge = 0;
    // Example, width 84: items of width 10 wanting hp 78 and 80 get 78 and 88 here; the backward
    // pass moves them to 74 and 64.
    for (auto& item : items)
    {
        item.pos = juce::jmax (edge, item.hp);
        edge = item.pos + item.width;
    }
    int limit = width;
    for (auto it = items.rbegin(); it != items.rend(); ++it)
    {
        limit = juce::jmin (limit - it->width, it->pos);
        it->pos = limit;
    }
    // Negative means the row is wider than the rack can give.
    if (items.front().pos < 0)
        return {};

    std::vector<ModuleMove> result;
    // The dragged module's move comes first, then only neighbours whose position actually changed.
    for (const auto& item : items)
        if (item.id == id)
            result.push_back ({ id, targetRow, item.pos });
    for (const auto& item : items)
        if (item.id != id && item.pos != item.hp)
            result.push_back ({ item.id, targetRow, item.pos });
    return result;
}

//==============================================================================
void Rack::connect (int fromId, int output, int toId, int input, int colour)
{
    const juce::ScopedLock sl (lock);
    const EditScope edit (*this);

    const auto source = getModule (fromId);
    const auto target = getModule (toId);
    if (source == nullptr || target == nullptr
        || output < 0 || output >= (int) source->outputs.size()
        || input < 0 || input >= (int) target->inputs.size())
        return;

    // Each input holds at most one cable: a new cable replaces the old one.
    const int existing = findCableInto (toId, input);
    if (existing >= 0)
        cables.erase (cables.begin() + existing);

    cables.push_back ({ fromId, output, toId, input, clampCableColour (colour) });
    rebuildGraph();
}

int Rack::findCableInto (int toId, int input) const
{
    const juce::ScopedLock sl (lock);
    for (size_t k = 0; k < cables.size(); ++k)
        if (cables[k].to == toId && cables[k].toPort == input)
            return (int) k;
    return -1;
}

void Rack::removeCable (int index)
{
    const juce::ScopedLock sl (lock);
    const EditScope edit (*this);

    // The unsigned cast turns a negative index into a huge one, so it is rejected too.
    if ((size_t) index >= cables.size())
        return;
    cables.erase (cables.begin() + index);
    rebuildGraph();
}

void Rack::setCableColour (int index, int colour)
{
    const juce::ScopedLock sl (lock);
    const EditScope edit (*this);

    if ((size_t) index >= cables.size())
        return;
    cables[(size_t) index].colour = clampCableColour (colour);
    // Colour is not part of the plan, so only the view's version counter moves.
    ++graphVersion;
}

void Rack::setParamMacro (int moduleId, int paramIndex, int macro)
{
    const juce::ScopedLock sl (lock);
    const EditScope edit (*this);

    const auto module = getModule (moduleId);
    if (module == nullptr || paramIndex < 0 || paramIndex >= module->paramCount())
        return;
    // An out-of-range macro stores -1, which unlinks the parameter.
    module->macroMap[(size_t) paramIndex] = clampMacroIndex (macro);
    rebuildGraph();
}

bool Rack::resize (int newRows, int newWidth)
{
    const juce::ScopedLock sl (lock);
    const EditScope edit (*this);

    if (newRows < 1 || newRows > kMaxRows || newWidth < kMinWidth || newWidth > kMaxWidth)
        return false;

    const int oldRows = rows, oldWidth = width;
    // Kept whole so that any failure below restores the rack exactly.
    auto oldModules = modules;
    rows = newRows;
    width = newWidth;

    std::vector<RackSlot> homeless;
    // Modules no longer inside the new bounds are taken out and placed again near their old row
    // (clamped) and hp; if any finds no spot, everything is rolled back and false returned.
    const auto outside = [this] (const RackSlot& s) { return ! spanInside (s.row, s.hp, widthOf (s)); };
    std::copy_if (modules.begin(), modules.end(), std::back_inserter (homeless), outside);
    modules.erase (std::remove_if (modules.begin(), modules.end(), outside), modules.end());

    for (auto slot : homeless)
    {
        int row = 0, hp = 0;
        if (! findFreeSpot (widthOf (slot), juce::jmin (rows - 1, slot.row), slot.hp, row, hp))
        {
            rows = oldRows;
            width = oldWidth;
            modules = std::move (oldModules);
            return false;
        }
        slot.row = row;
        slot.hp = hp;
        modules.push_back (slot);
    }

    ++graphVersion;
    return true;
}

void Rack::clear()
{
    const juce::ScopedLock sl (lock);
    const EditScope edit (*this);

    cables.clear();
    modules.clear();
    // A whole-rack change: the next plan is marked for a hard swap so it comes in with its fade.
    hardSwapRequest = true;
    rebuildGraph();
}

int Rack::freeModuleId() const
{
    const juce::ScopedLock sl (lock);
    // Below the ceiling the next id is maxId+1; starting from 0 that gives 1.
    if (maxId < kMaxModuleId)
        return juce::jmax (maxId, 0) + 1;

    // At the ceiling: the lowest id no module holds. A rack holds far fewer
    // modules than ids, so one is always found.
    std::vector<int> taken;
    for (const auto& slot : modules)
        taken.push_back (slot.module->id);
    std::sort (taken.begin(), taken.end());
    int candidate = 1;
    for (const int id : taken)
    {
        // Taken {1,2,4}: candidate goes 1 to 2 to 3, then 4 exceeds it and 3 is returned.
        if (id > candidate)
            break;
        if (id == candidate)
            ++candidate;
    }
    return candidate <= kMaxModuleId ? candidate : 0;
}

ModulePtr Rack::getModule (int id) const
{
    const juce::ScopedLock sl (lock);
    for (const auto& slot : modules)
        if (slot.module->id == id)
            return slot.module;
    return nullptr;
}

void Rack::requestHardSwap()
{
    const juce::ScopedLock sl (lock);
    hardSwapRequest = true;
}

RackContents Rack::copyContents() const
{
    const juce::ScopedLock sl (lock);
    // One lock for all fields, so sizes, lists and version match each other.
    return { rows, width, modules, cables, graphVersion.load() };
}

std::vector<RackSlot> Rack::copyModules() const   { return underLock ([this] { return modules; }); }
std::vector<Cable> Rack::copyCables() const       { return underLock ([this] { return cables; }); }
int Rack::getRows() const                         { return underLock ([this] { return rows; }); }
int Rack::getWidth() const                        { return underLock ([this] { return width; }); }
int Rack::getMaxId() const                        { return underLock ([this] { return maxId; }); }
double Rack::getSampleRate() const                { return underLock ([this] { return sampleRate; }); }
int Rack::getCableCounter() const                 { return underLock ([this] { return cableCounter; }); }
int Rack::undoSize() const                        { return underLock ([this] { return (int) undoStack.size(); }); }
int Rack::redoSize() const                        { return underLock ([this] { return (int) redoStack.size(); }); }

int Rack::takeNextCableColour()
{
    const juce::ScopedLock sl (lock);
    // Post-increment then modulo: a counter of 9 gives colour 1 and becomes 10.
    return (cableCounter++) % kCableColours;
}

void Rack::prepare (double newSampleRate)
{
    const juce::ScopedLock sl (lock);
    sampleRate = newSampleRate;
    replayMidi.ensureSize ((size_t) kReplayBytes);
    // Held notes are cleared along with each module's prepare and reset.
    noteTable.clear();
    for (const auto& slot : modules)
    {
        slot.module->prepare (newSampleRate);
        slot.module->reset();
    }
}

} // namespace ovn

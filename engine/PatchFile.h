#pragma once

#include "Rack.h"
#include "XmlGate.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace ovn
{

// The largest patch file that is read: just above the largest patch the
// program can write, the biggest rack (8 rows of 200 HP) full of wavetable
// modules that each store a user table of 256 frames under the costliest name
// the program keeps, with every parameter on a macro and a cable in every
// input (179,398,826 bytes; a test measures it again). Anything larger is not
// ours.
constexpr juce::int64 kPatchFileMaxBytes = 172 * 1024 * 1024;

// A patch is two elements deep; the rest is room for what a later version
// nests in a module.
constexpr int kPatchXmlDepth = 8;

// The XML gate's bounds for a text that holds a patch document (a patch file,
// a plug-in state), nested at most maxDepth deep. Counted before any tree is
// built: "MODULE" elements up to four times the most modules the largest rack
// (8 rows of 200 HP) can hold, "CABLE" elements up to four times the inputs
// of that many modules, a small allowance of other elements (the root, a
// state's parameters, what a later version adds, and the text elements the
// parser makes of CDATA sections and text between the elements) and of text,
// and as many attributes in all as those elements hold when each holds what
// its kind may. So a load costs what the rack can hold, no more than the
// largest patch the program writes, while documents the loader repairs
// (modules without a place or of unknown types, duplicate cables) still load.
XmlLimits patchXmlLimits (int maxDepth);

// The bounds' parts, for the tests that show what they allow.
int mostModulesInRack();
int mostInputsOfAModule();
int mostParamsOfAModule();
constexpr int kPatchOtherElements = 1024;

// Attributes of a module beside its parameters' values and macro links (its
// id, type and place, and room for state of its own), of a cable (it writes
// five) and of any other element (the view settings keep a few dozen); each
// with room for what a later version adds.
constexpr int kModuleAttributesBesideParams = 16;
constexpr int kCableAttributes = 8;
constexpr int kOtherElementAttributes = 64;

// Text between a patch's elements means nothing to the loader, and the
// program writes none; a person's notes in a file fit many times over.
constexpr juce::int64 kPatchTextBytes = 1 << 20;

// What a patch file holds: the rack's full patch document with the patch's
// name and category on its root (after version, rows and width).
juce::ValueTree patchFileDocument (const Rack& rack, const juce::String& name, const juce::String& category);

// The exact text of a patch file: XML declaration, attributes wrapped at 60
// columns, "\r\n" line ends. The factory patches are embedded as these bytes,
// so an unedited installed patch compares equal to its resource.
juce::String patchFileText (const juce::ValueTree& document);

// Writes the same text through a temporary file that replaces the target only
// once it holds every byte, so a failed write never costs the old file. False
// when anything failed (the old file is then untouched), and for a document
// too large to be read again.
bool writePatchFile (const juce::File& file, const juce::ValueTree& document);

// What reading a patch file gave.
enum class PatchFileRead
{
    read,        // a document whose root is "PATCH"
    notRead,     // nothing could be read at the moment (missing, no file handle, a failed read): the file may be fine
    tooLarge,    // larger than kPatchFileMaxBytes, or holding more than patchXmlLimits allow
    notAPatch    // anything else: no regular file, text the gate refuses, no XML, another root
};

// The document of a patch file (root "PATCH", letter case ignored): a regular
// file of at most kPatchFileMaxBytes read through one handle and passed
// through the XML gate within patchXmlLimits. nullptr for anything else,
// and outcome says why.
std::unique_ptr<juce::XmlElement> readPatchFile (const juce::File& file, PatchFileRead& outcome);
std::unique_ptr<juce::XmlElement> readPatchFile (const juce::File& file);

} // namespace ovn

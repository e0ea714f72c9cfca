#pragma once

// XML from outside becomes a value tree here and nowhere else. The
// framework's own conversion decodes every attribute whose name begins with
// "base64:" into a block sized from the number before the value's dot,
// unchecked: a few bytes ask for gigabytes, or for a negative size that ends
// the process.

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace ovn
{

// The element and everything inside it as a value tree: every attribute is a
// text property under its own name, whatever the name, and of two attributes
// of one name the first wins, as a lookup in the element finds it. Text
// between elements has no place in a value tree and is left out. The element
// is emptied as it is read, so the two trees are never whole at once; the
// recursion goes as deep as the XML gate let the element nest. An invalid
// tree for nullptr.
juce::ValueTree valueTreeFromXml (std::unique_ptr<juce::XmlElement> xml);

} // namespace ovn

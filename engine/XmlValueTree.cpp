#include "XmlValueTree.h"

namespace ovn
{
namespace
{

// Attributes are taken from the front: the framework finds an attribute by
// index, and counts them, only by walking the list, so reading them in place
// costs their square. A parsed attribute always has a name.
juce::ValueTree moveIntoValueTree (juce::XmlElement& element)
{
    juce::ValueTree tree (element.getTagName());

    for (;;)
    {
        const auto& text = element.getAttributeName (0);
        if (text.isEmpty())
            break;
        const juce::Identifier name (text);
        if (tree.getPropertyPointer (name) == nullptr)
            tree.setProperty (name, element.getAttributeValue (0), nullptr);
        element.removeAttribute (name);
    }

    for (auto* child : element.getChildIterator())
    {
        if (! child->isTextElement())
            tree.appendChild (moveIntoValueTree (*child), nullptr);
        child->deleteAllChildElements();
    }

    return tree;
}

} // namespace

juce::ValueTree valueTreeFromXml (std::unique_ptr<juce::XmlElement> xml)
{
    if (xml == nullptr)
        return {};
    return moveIntoValueTree (*xml);
}

} // namespace ovn

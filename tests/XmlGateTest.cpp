// The gate every outside XML passes: its scan must refuse what would crash or
// freeze the framework's parser and agree with that parser on where markup
// is, and its file reads must take only regular files of bounded size,
// through one handle, without ever blocking.

#include "engine/XmlGate.h"
#include "engine/XmlValueTree.h"
#include "support/AllocationCounter.h"
#include "support/HostileFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace ovn
{
namespace
{

using namespace test;

// Deepest element nesting of a parsed tree, the root counting 1 (text is no element).
int depthOf (const juce::XmlElement& element)
{
    // For example `<A><B/>text</A>` gives 2: B counts 1, the text child is skipped, and A adds 1.
    int deepest = 0;
    for (const auto* child : element.getChildIterator())
        if (! child->isTextElement())
            deepest = juce::jmax (deepest, depthOf (*child));
    return deepest + 1;
}

// Only a depth bound is given here; every other limit takes the gate's defaults.
bool gateTakes (const std::string& text, int maxDepth)
{
    return isSafeXmlText (text.data(), text.size(), maxDepth);
}

TEST (XmlGate, ScanTakesWhatThePatchFilesAndSettingsHoldAndRefusesWhatHurtsTheParser)
{
    struct Case { const char* name; std::string text; int maxDepth; bool safe; };
    const Case cases[] {
        { "patch", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PATCH version=\"1\" name=\"A &amp; B &lt;3&gt;\">\r\n"
                   "  <MODULE id=\"1\" type=\"vco\" p_tune=\"0.0\"/>\r\n  <CABLE from=\"1\"/>\r\n</PATCH>\r\n", 2, true },
        { "comments, instructions, blanks", "<!-- a --><?pi x?>\n<A\tb = 'c'\r\n d=\"e\"><!---->text<?x?> <!-- --><?y?></A>\n<!-- end -->", 1, true },
        { "entities of every kind", "<A v=\"&AMP;&quot;&apos;&lt;&GT;&#65;&#x1F600;&#1114111;\">&amp;&#10;</A>", 1, true },
        { "utf-8 text", "<A v=\"Gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93 \xf0\x9d\x84\x9e\">\xe2\x82\xac</A>", 1, true },
        { "cdata", "<A><![CDATA[<b><b><!DOCTYPE &x; ]]></A>", 1, true },
        { "markup in quoted values is not markup", "<A v='<B><B>' w=\"</A>\" x='/>' y=\">\"/>", 1, true },
        { "markup in comments is not markup", "<A><!-- <B><B><!DOCTYPE x [<!ENTITY a 'b'>]> </A> --></A>", 1, true },
        { "exactly at the limit", deeplyNested ("R", 7), 8, true },

        { "self-referencing entity", selfReferencingEntity ("PATCH"), 8, false },
        { "SYSTEM entity", systemEntity ("PATCH"), 8, false },
        { "lower-case doctype", "<!doctype a><a/>", 8, false },
        { "other declarations", "<A><!ELEMENT a ANY></A>", 8, false },
        { "100,000 nested elements", deeplyNested ("PATCH"), 8, false },
        { "one past the limit", deeplyNested ("R", 8), 8, false },
        { "one past the limit, self-closing", "<A><B/></A>", 1, false },
        { "nesting behind quoted '/>' and '>'", nestingBehindQuotes ("R", 3), 3, false },
        { "nesting behind a comment that is none", nestingBehindAFakeComment ("R", 20), 8, false },
        { "unknown entity in text", "<A>&x;</A>", 8, false },
        { "unknown entity in a value", "<A v=\"&x;\"/>", 8, false },
        { "bare ampersand", "<A>R&B</A>", 8, false },
        { "numeric references the parser misreads", "<A>&#;</A>", 8, false },
        { "zero", "<A>&#0;</A>", 8, false },
        { "past unicode", "<A>&#x110000;</A>", 8, false },
        { "thirteen digits", "<A>&#1234567890123;</A>", 8, false },
        { "digits that are not", "<A>&#6<B>;</A>", 8, false },
        { "closing tag at depth 0", "</A><A/>", 8, false },
        { "closing tag after the root", "<A/></A>", 8, false },
        { "left open", "<A><B></B>", 8, false },
        { "cut off in a value", "<A v=\"abc", 8, false },
        { "cut off in a tag", "<A v=\"abc\"", 8, false },
        { "unterminated comment", "<A><!-- x </A>", 8, false },
        { "unterminated instruction", "<A><? x </A>", 8, false },
        { "text after an instruction (the parser loops forever)", "<A><?x?>text</A>", 8, false },
        { "text after an instruction and a comment", "<A>a<?x?> <!-- --><?y?>&amp;</A>", 8, false },
        { "unterminated cdata", "<A><![CDATA[ x </A>", 8, false },
        { "cdata outside every element", "<![CDATA[x]]><A/>", 8, false },
        { "unquoted value", "<A v=1><B><B>", 8, false },
        { "comment inside a tag", "<A <!-- x --> v=\"1\"/>", 8, false },
        { "instruction inside a tag", "<A <?x?> v=\"1\"/>", 8, false },
        { "blank after '<'", "< A/>", 8, false },
        { "slash not closing", "<A / >", 8, false },
        { "non-ascii tag name", "<A\xc3\xa9/>", 8, false },
        { "overlong '<'", "<A>\xc0\xbc" "B></A>", 8, false },
        { "overlong 3-byte '<'", "<A>\xe0\x80\xbc" "B></A>", 8, false },
        { "surrogate", "<A v=\"\xed\xa0\x80\"/>", 8, false },
        { "lone continuation byte", "<A v=\"\x80\"/>", 8, false },
        { "sequence cut by the end", "<A/>\xe2\x82", 8, false },
        { "lead byte eating '<'", "<A>\xf0<<<B/></A>", 8, false },
        { "NUL byte", std::string ("<A/>\0", 5), 8, false },
        { "'<' at the end", "<A/><", 8, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const Watchdog watchdog (c.name, 10);
        EXPECT_EQ (gateTakes (c.text, c.maxDepth), c.safe);

        // The parse runs for refused cases too, so the test checks that the parser refuses
        // everything the gate refuses.
        const auto parsed = parseUntrustedXml (c.text.data(), c.text.size(), c.maxDepth);
        if (c.safe)
        {
            // What passes, the framework reads, and no deeper than the gate counted.
            ASSERT_NE (parsed, nullptr);
            EXPECT_LE (depthOf (*parsed), c.maxDepth);
        }
        else if (c.text.find ('\0') == std::string::npos)
        {
            EXPECT_EQ (parsed, nullptr);
        }
    }
}

TEST (XmlGate, ParseAgreesWithTheFrameworkOnWhatMarkupMeans)
{
    // Values holding markup keep it as text; comments and CDATA hide theirs.
    const auto quoted = parseUntrustedXml (juce::String ("<A v='<B/>' w=\"x>y\"><C/></A>"), 2);
    ASSERT_NE (quoted, nullptr);
    EXPECT_EQ (quoted->getStringAttribute ("v"), "<B/>");
    EXPECT_EQ (quoted->getStringAttribute ("w"), "x>y");
    EXPECT_EQ (quoted->getNumChildElements(), 1);

    const auto hidden = parseUntrustedXml (juce::String ("<A><!-- <B> --><![CDATA[<C>]]><D/></A>"), 2);
    ASSERT_NE (hidden, nullptr);
    EXPECT_EQ (hidden->getNumChildElements(), 2);   // the CDATA text and D
    EXPECT_NE (hidden->getChildByName ("D"), nullptr);
    EXPECT_EQ (hidden->getChildByName ("B"), nullptr);

    // The text ends at its first NUL, as the framework's strings do, and a
    // byte order mark is not text.
    const std::string withNul ("<A v=\"1\"/>\0<B", 13);
    const auto cut = parseUntrustedXml (withNul.data(), withNul.size(), 1);
    ASSERT_NE (cut, nullptr);
    EXPECT_EQ (cut->getStringAttribute ("v"), "1");

    const std::string withMark ("\xef\xbb\xbf<A v=\"2\"/>");
    const auto marked = parseUntrustedXml (withMark.data(), withMark.size(), 1);
    ASSERT_NE (marked, nullptr);
    EXPECT_EQ (marked->getStringAttribute ("v"), "2");

    // A null pointer is refused even with a nonzero size.
    EXPECT_EQ (parseUntrustedXml (nullptr, 10, 8), nullptr);
    EXPECT_EQ (parseUntrustedXml (juce::String(), 8), nullptr);
    EXPECT_EQ (parseUntrustedXml (juce::String ("not xml"), 8), nullptr);
}

// "<R>" with the given attributes on n elements named tag, "</R>".
std::string elements (int n, const std::string& tag, const std::string& attributes = {})
{
    // For example elements (2, "X") gives `<R><X/><X/></R>`.
    std::string text = "<R>";
    for (int i = 0; i < n; ++i)
        text += "<" + tag + attributes + "/>";
    return text + "</R>";
}

// n attributes named from first down, each name sorting before the last:
// the order that costs the framework's name pool the most.
std::string descendingAttributes (int n, int first)
{
    // For example descendingAttributes (3, 5) gives ` a5="" a4="" a3=""`.
    std::string text;
    for (int i = 0; i < n; ++i)
        text += " a" + std::to_string (first - i) + "=\"\"";
    return text;
}

TEST (XmlGate, CountsNamesAttributesAndElementsAsItScans)
{
    XmlLimits limits;
    limits.maxDepth = 3;
    limits.maxAttributesPerElement = 4;
    limits.maxDistinctNames = 9;
    limits.quotas = { { "MODULE", 3 }, { "CABLE", 2 } };
    limits.maxOtherElements = 3;

    struct Case { const char* name; std::string text; bool safe; };
    const Case cases[] {
        { "at every bound", "<R><MODULE a='1' b='2' c='3' d='4'/><MODULE/><X><MODULE a=''/><CABLE/><CABLE/></X><Y/></R>", true },
        { "one attribute too many", "<R><MODULE a='1' b='2' c='3' d='4' e='5'/></R>", false },
        { "a repeated attribute counts on its element", "<R a='1' a='2' a='3' a='4' a='5'/>", false },
        { "names repeat freely", elements (3, "MODULE", " a='1' b='2' c='3' d='4'"), true },
        { "one distinct name too many", "<R a='' b=''><MODULE c='' d=''/><CABLE e='' f='' g=''/></R>", false },
        { "one module too many, at any depth", "<R><MODULE/><X><MODULE/><MODULE/></X><MODULE/></R>", false },
        { "one cable too many", elements (3, "CABLE"), false },
        { "quotas are exact names", elements (4, "module"), false },
        { "one other element too many", "<R><X/><Y/><Z/></R>", false },
        { "markup in values and comments counts nothing", "<R v='<MODULE/><MODULE/><MODULE/><MODULE/>'><!-- <CABLE/><CABLE/><CABLE/> --></R>", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (isSafeXmlText (c.text.data(), c.text.size(), limits), c.safe);
        EXPECT_EQ (parseUntrustedXml (c.text.data(), c.text.size(), limits) != nullptr, c.safe);
    }

    // Without limits of their own, every text meets the default bounds.
    const auto attributesAt = [] (int n) { return "<R" + descendingAttributes (n, n) + "/>"; };
    EXPECT_TRUE (gateTakes (attributesAt (XmlLimits::defaultAttributesPerElement), 8));
    EXPECT_FALSE (gateTakes (attributesAt (XmlLimits::defaultAttributesPerElement + 1), 8));

    // Distinct names in the costliest order, 64 to an element, the names of
    // the root and its children counting: at the bound, and one past it.
    const auto namesAt = [] (int n)
    {
        std::string text = "<R>";
        for (int first = n - 2; first > 0; first -= 64)
            text += "<a" + descendingAttributes (juce::jmin (64, first), first) + "/>";
        return text + "</R>";
    };
    EXPECT_TRUE (gateTakes (namesAt (XmlLimits::defaultDistinctNames), 8));
    EXPECT_FALSE (gateTakes (namesAt (XmlLimits::defaultDistinctNames + 1), 8));
}

// Everything the parser builds, text elements included.
int nodesOf (const juce::XmlElement& element)
{
    // Counts the root and every child, text elements included, unlike depthOf.
    int nodes = 1;
    for (const auto* child : element.getChildIterator())
        nodes += nodesOf (*child);
    return nodes;
}

// The parser makes an element of every CDATA section and of every run of
// text inside an element that holds more than blanks (comments do not end a
// run); each counts as one of the elements no quota names, and their bytes
// count against a bound of their own.
TEST (XmlGate, CountsTheTextElementsTheParserMakes)
{
    // With four other elements allowed and R counting as one, at most three text elements or
    // children fit; for example `<R>a<X/>b</R>` is exactly R, a, X and b.
    XmlLimits limits;
    limits.maxDepth = 3;
    limits.maxOtherElements = 4;
    limits.maxTextBytes = 24;
    // In the byte cases, 17 text bytes plus the 7 of `<!---->` plus `b` make 25, as do 12 plus 13
    // across two runs, each one past the 24-byte bound.
    const std::string bytes24 (24, 'b');

    struct Case { const char* name; std::string text; XmlScan scan; };
    const Case cases[] {
        { "three CDATA sections", "<R><![CDATA[]]><![CDATA[]]><![CDATA[x]]></R>", XmlScan::safe },
        { "four CDATA sections", "<R><![CDATA[]]><![CDATA[]]><![CDATA[]]><![CDATA[]]></R>", XmlScan::overBounds },
        { "text between elements", "<R>a<X/>b</R>", XmlScan::safe },
        { "one run too many", "<R>a<X/>b<X/></R>", XmlScan::overBounds },
        { "blanks are no text", "<R>\r\n  <X/>\r\n\t<X/> <X/>\n</R>", XmlScan::safe },
        { "comments do not end a run", "<R>a<!-- x -->b<!---->c<X/>d</R>", XmlScan::safe },
        { "comments alone are no text", "<R><!-- a --> <!-- b --><X/></R>", XmlScan::safe },
        { "entities are text", "<R>&amp;<X/>&lt;</R>", XmlScan::safe },
        { "one entity run too many", "<R>&amp;<X/>&lt;<X/>&gt;</R>", XmlScan::overBounds },
        { "text in nested elements", "<R><X>a</X>b</R>", XmlScan::safe },
        { "text outside the root is none", "<?xml version=\"1.0\"?>\r\n<R><X/><X/><X/></R>\r\n", XmlScan::safe },
        { "text at its bytes", "<R>" + bytes24 + "</R>", XmlScan::safe },
        { "text a byte past them", "<R>" + bytes24 + "b</R>", XmlScan::overBounds },
        { "a run counts its blanks", "<R> " + bytes24 + "</R>", XmlScan::overBounds },
        { "a run counts its comments", "<R>" + bytes24.substr (7) + "<!---->b</R>", XmlScan::overBounds },
        { "bytes add up over runs", "<R>" + bytes24.substr (12) + "<X/>" + bytes24.substr (11) + "</R>", XmlScan::overBounds },
        { "CDATA counts its bytes", "<R><![CDATA[" + bytes24 + "b]]></R>", XmlScan::overBounds },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (scanXmlText (c.text.data(), c.text.size(), limits), c.scan);

        // Starts at unsafe so that a safe or overBounds result can only come from the call writing
        // it.
        XmlScan scan = XmlScan::unsafe;
        const auto parsed = parseUntrustedXml (c.text.data(), c.text.size(), limits, scan);
        EXPECT_EQ (scan, c.scan);
        EXPECT_EQ (parsed != nullptr, c.scan == XmlScan::safe);
        if (parsed != nullptr)
        {
            // nodesOf counts the root just as the scan does, so the parser's total may not exceed
            // the bound it was checked against.
            EXPECT_LE (nodesOf (*parsed), limits.maxOtherElements) << "the parser built more than was counted";
        }
    }
}

// A text refused for passing a bound says so; one refused for what the
// parser must not see does not.
TEST (XmlGate, TellsABoundPassedFromATextThatIsUnsafe)
{
    // Cases tell the two refusals apart: a passed count gives overBounds, while depth,
    // declarations, unknown entities and bad UTF-8 give unsafe, and whichever problem the scan
    // meets first decides.
    XmlLimits limits;
    limits.maxDepth = 2;
    limits.maxAttributesPerElement = 2;
    limits.maxDistinctNames = 4;
    limits.quotas = { { "MODULE", 1 } };
    limits.maxOtherElements = 3;
    limits.maxAttributes = 3;

    struct Case { const char* name; std::string text; XmlScan scan; };
    const Case cases[] {
        { "within", "<R a='1'><MODULE/></R>", XmlScan::safe },
        { "a quota", "<R><MODULE/><MODULE/></R>", XmlScan::overBounds },
        { "the other elements", "<R><X/><Y/><Z/></R>", XmlScan::overBounds },
        { "attributes", "<R a='' b='' c=''/>", XmlScan::overBounds },
        { "attributes in all", "<R a='' b=''><MODULE a='' b=''/></R>", XmlScan::overBounds },
        { "distinct names", "<R a='' b=''><X c='' d=''/></R>", XmlScan::overBounds },
        { "a bound, then what is unsafe", "<R><X/><Y/><Z/><!DOCTYPE r></R>", XmlScan::overBounds },
        { "too deep", "<R><X><Y/></X></R>", XmlScan::unsafe },
        { "a declaration", "<!DOCTYPE r><R/>", XmlScan::unsafe },
        { "what is unsafe, then a bound", "<R>&x;<X/><Y/><Z/></R>", XmlScan::unsafe },
        { "not UTF-8", "<R v='\xc0\xbc'/>", XmlScan::unsafe },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (scanXmlText (c.text.data(), c.text.size(), limits), c.scan);
        EXPECT_EQ (isSafeXmlText (c.text.data(), c.text.size(), limits), c.scan == XmlScan::safe);
    }
    EXPECT_EQ (scanXmlText (nullptr, 0, limits), XmlScan::unsafe);
}

TEST (XmlGate, ValueTreesHoldEveryAttributeAsText)
{
    // The framework's own conversion sizes a block from "-1." here and ends
    // the process, and from "2147483647." asks for two gigabytes.
    const auto text = juce::String ("<PATCH base64:x=\"-1.\" base64:y=\"2147483647.\" rows='2' rows='5' base64:z='8.AAAAAAAAAAA'>"
                                    "text<MODULE id='7' name='a &amp; b'/><!-- c --><CABLE/></PATCH>");
    auto xml = parseUntrustedXml (text, 8);
    ASSERT_NE (xml, nullptr);

    // The counter lives only around the conversion, so largest reports the biggest single
    // allocation made while building the tree.
    size_t largest = 0;
    juce::ValueTree tree;
    {
        const AllocationCounter counter;
        tree = valueTreeFromXml (std::move (xml));
        largest = counter.largest();
    }
    if (AllocationCounter::available())
    {
        // The bound is checked only where allocation counting is available.
        EXPECT_LT (largest, (size_t) 4096);
    }

    ASSERT_TRUE (tree.hasType ("PATCH"));
    // Four properties: base64:x, base64:y, base64:z, and rows counted once despite appearing
    // twice.
    EXPECT_EQ (tree.getNumProperties(), 4);
    EXPECT_TRUE (tree.getProperty ("base64:x").isString());
    EXPECT_EQ (tree.getProperty ("base64:x").toString(), "-1.");
    EXPECT_EQ (tree.getProperty ("base64:y").toString(), "2147483647.");
    EXPECT_EQ (tree.getProperty ("base64:z").toString(), "8.AAAAAAAAAAA");
    // The name keeps its "base64:" prefix as plain text; no stripped property "x" is made.
    EXPECT_FALSE (tree.hasProperty ("x"));
    EXPECT_EQ (tree.getProperty ("rows").toString(), "2");   // the first, as the element's lookup finds it
    EXPECT_EQ (tree.getPropertyName (0).toString(), "base64:x");   // in document order

    ASSERT_EQ (tree.getNumChildren(), 2);   // text and comments have no place
    EXPECT_TRUE (tree.getChild (0).hasType ("MODULE"));
    EXPECT_EQ (tree.getChild (0).getProperty ("id").toString(), "7");
    EXPECT_EQ (tree.getChild (0).getProperty ("name").toString(), "a & b");
    EXPECT_TRUE (tree.getChild (1).hasType ("CABLE"));

    // Written back, every attribute is the text it was.
    const auto again = tree.createXml();
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->getStringAttribute ("base64:x"), "-1.");
    // A null element converts to an invalid tree.
    EXPECT_FALSE (valueTreeFromXml (nullptr).isValid());
}

// Documents that are mostly well formed, then damaged a little: whatever the
// gate lets through parses (without hanging) no deeper than its limit. A
// sanitizer build runs the same (OVN_FUZZ_ITERATIONS runs more).
class XmlFuzzer
{
public:
    // The seeded random makes a given seed produce the same document sequence on every run.
    explicit XmlFuzzer (juce::int64 seed) : random (seed) {}

    std::string document()
    {
        // One document is an optional declaration, one element tree rooted at R, then zero to
        // three random damages.
        std::string text = random.nextBool() ? "<?xml version=\"1.0\"?>\r\n" : "";
        element (text, 0);
        for (int m = random.nextInt (4); --m >= 0;)
            damage (text);
        return text;
    }

private:
    const char* piece() { return pieces[random.nextInt ((int) std::size (pieces))]; }

    void element (std::string& text, int depth)
    {
        text += "<" + std::string (depth == 0 ? "R" : "a");
        // Zero to two attributes, named v1 then v0 as k counts down, one in four carrying a
        // "base64:" prefix; values join two pieces that may hold quotes or markup, so some values
        // end early or break the tag.
        for (int k = random.nextInt (3); --k >= 0;)
        {
            const char quote = random.nextBool() ? '"' : '\'';
            text += std::string (random.nextInt (4) == 0 ? " base64:v" : " v") + (char) ('0' + k) + "=" + quote + piece() + piece() + quote;
        }
        // Only non-root elements self-close, one time in four.
        if (depth > 0 && random.nextInt (4) == 0)
        {
            text += "/>";
            return;
        }
        text += ">";
        for (int k = random.nextInt (5); --k >= 0;)
        {
            switch (random.nextInt (5))
            {
                // Children stop being added at depth 8, so trees nest up to nine elements and the
                // fuzz limit of 1 to 8 sees texts too deep as well as ones that fit.
                case 0:  if (depth < 8) element (text, depth + 1); break;
                case 1:  text += std::string ("<!--") + piece() + "-->"; break;
                case 2:  text += std::string ("<![CDATA[") + piece() + "]]>"; break;
                case 3:  text += "<?p?>"; break;
                default: text += piece(); break;
            }
        }
        text += depth == 0 ? "</R>" : "</a>";
    }

    void damage (std::string& text)
    {
        // Positions run from 0 to the size inclusive, so a piece can be inserted at the very end;
        // erase clamps its count at the end of the text.
        const auto at = (size_t) random.nextInt ((int) text.size() + 1);
        switch (random.nextInt (3))
        {
            case 0:  text.insert (at, piece()); break;
            case 1:  text.erase (at, (size_t) random.nextInt (6)); break;
            // A replacement needs a byte to replace, so a position at the end changes nothing.
            default: if (at < text.size()) text[at] = (char) random.nextInt (256); break;
        }
    }

    static constexpr const char* pieces[] {
        "text", " ", "\r\n", "&amp;", "&#60;", "&#x3c;", "&lt;a&gt;", "&x", "&x;", "&#", "&#;", "<", ">", "/>", "</a>",
        "<a>", "<a/>", "'", "\"", "<!--", "-->", "<?", "?>", "<?x?>t", "]]>", "<![CDATA[", "<!DOCTYPE a>",
        "<!ENTITY x \"y\">", "\xc3\xa9", "\xc0\xbc", "\xf0", "=", "v='1'", ";", "<a v=\"&x\">",
        " base64:b='-1.'", " base64:c=\"2147483647.\"", "<a base64:d='4.AAAAAA'/>",
    };

    juce::Random random;
};

TEST (XmlGateFuzz, WhatPassesParsesWithinTheLimit)
{
    // A value that is not a number reads as 0 and is raised to a single run.
    int iterations = 20000;
    if (const char* text = std::getenv ("OVN_FUZZ_ITERATIONS"))
        iterations = juce::jmax (1, juce::String (text).getIntValue());

    XmlFuzzer fuzzer (31);
    int passed = 0, parsed = 0;
    const Watchdog watchdog ("gate fuzz", 60 + iterations / 500);   // the parser must never hang on what passes
    for (int i = 0; i < iterations; ++i)
    {
        const auto text = fuzzer.document();
        // The depth limit cycles from 1 to 8 across runs.
        const int maxDepth = 1 + i % 8;
        if (! gateTakes (text, maxDepth))
            continue;

        ++passed;
        if (auto xml = parseUntrustedXml (text.data(), text.size(), maxDepth))
        {
            ++parsed;
            ASSERT_LE (depthOf (*xml), maxDepth) << text;

            // The scan counts every element and text element the parser built.
            XmlLimits fewer;
            fewer.maxDepth = maxDepth;
            fewer.maxOtherElements = nodesOf (*xml) - 1;
            ASSERT_EQ (scanXmlText (text.data(), text.size(), fewer), XmlScan::overBounds) << text;
            // The tag is read before the element is moved into the conversion.
            const auto tag = xml->getTagName();
            ASSERT_TRUE (valueTreeFromXml (std::move (xml)).hasType (tag)) << text;
        }
    }

    // The run means something only when much of it passes and parses.
    EXPECT_GT (passed, iterations / 10);
    EXPECT_GT (parsed, iterations / 10);
}

//==============================================================================
class XmlGateFiles : public ::testing::Test
{
protected:
    // Each test gets its own folder under the temp directory, named by a fresh Uuid, and removes
    // it with all its contents.
    ~XmlGateFiles() override { folder.deleteRecursively(); }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("ovn-gate-" + juce::Uuid().toString());
    juce::File file (const char* name) const { return folder.getChildFile (name); }
};

TEST_F (XmlGateFiles, ReadsOnlyRegularFilesWithinTheCapAndNeverBlocks)
{
    // The cap is 1 MiB; the files are placed on it, one byte over it, and far past it (8 GiB,
    // sparse so it takes little disk).
    constexpr juce::int64 cap = 1 << 20;
    ASSERT_TRUE (writeBytes (file ("patch.xml"), "<PATCH/>"));
    ASSERT_TRUE (writeBytes (file ("full.xml"), std::string ((size_t) cap, 'x')));
    ASSERT_TRUE (makeSparseFile (file ("over.xml"), cap + 1));
    ASSERT_TRUE (makeSparseFile (file ("huge.xml"), (juce::int64) 8 << 30));
    file ("folder.xml").createDirectory();

    struct Case { const char* name; juce::File file; bool read; juce::int64 size; };
    std::vector<Case> cases {
        { "regular", file ("patch.xml"), true, 8 },
        { "exactly at the cap", file ("full.xml"), true, cap },
        { "one byte over", file ("over.xml"), false, 0 },
        { "8 GB", file ("huge.xml"), false, 0 },
        { "missing", file ("missing.xml"), false, 0 },
        { "folder", file ("folder.xml"), false, 0 },
        { "no path", juce::File(), false, 0 },
    };
   #if OVN_TEST_HAS_FIFOS
    ASSERT_TRUE (makeFifo (file ("fifo.xml")));
    ASSERT_TRUE (makeSymlink (file ("zero.xml"), "/dev/zero"));
    ASSERT_TRUE (makeSymlink (file ("link.xml"), file ("patch.xml").getFullPathName()));
    ASSERT_TRUE (makeSymlink (file ("dangling.xml"), file ("nothing").getFullPathName()));
    cases.push_back ({ "FIFO", file ("fifo.xml"), false, 0 });
    cases.push_back ({ "link to /dev/zero", file ("zero.xml"), false, 0 });
    cases.push_back ({ "/dev/zero itself", juce::File ("/dev/zero"), false, 0 });
    cases.push_back ({ "link to a regular file", file ("link.xml"), true, 8 });
    cases.push_back ({ "dangling link", file ("dangling.xml"), false, 0 });
   #endif

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const Watchdog watchdog (c.name, 5, [&] { releaseFifoReader (c.file); });

        // The largest allocation may not exceed max(4096, size + 1), so a refused or oversized
        // file never gets a buffer near its size.
        const AllocationCounter counter;
        juce::MemoryBlock bytes;
        EXPECT_EQ (readRegularFile (c.file, cap, bytes), c.read);
        // A refused file leaves the block empty.
        EXPECT_EQ ((juce::int64) bytes.getSize(), c.size);
        if (AllocationCounter::available())
        {
            EXPECT_LE ((juce::int64) counter.largest(), juce::jmax ((juce::int64) 4096, c.size + 1));
        }

        const auto stream = openRegularFile (c.file, cap);
        EXPECT_EQ (stream != nullptr, c.read);
        if (stream != nullptr)
        {
            EXPECT_EQ (stream->getTotalLength(), c.size);
            juce::MemoryBlock streamed;
            EXPECT_EQ ((juce::int64) stream->readIntoMemoryBlock (streamed), c.size);
            EXPECT_TRUE (streamed == bytes);
            // A stream that opens must also seek.
            EXPECT_TRUE (stream->setPosition (2));
            EXPECT_EQ (stream->getPosition(), 2);
        }

        // Only the files holding `<PATCH/>`, directly or through the link, parse; full.xml is read
        // but holds only 'x' bytes.
        EXPECT_EQ (readUntrustedXmlFile (c.file, cap, 8) != nullptr, c.file == file ("patch.xml") || c.file == file ("link.xml"));
        EXPECT_FALSE (watchdog.fired());
    }
}

TEST_F (XmlGateFiles, AFileGrowingWhileReadIsCutAtTheCap)
{
    // The file starts at 200 KiB under a 256 KiB cap while the writer appends up to 4096 chunks of
    // 4 KiB, so reads catch it both below and past the cap.
    constexpr juce::int64 cap = 256 * 1024;
    const auto growing = file ("growing.xml");
    ASSERT_TRUE (writeBytes (growing, std::string (200 * 1024, 'x')));

    std::atomic<bool> stop { false };
    std::thread writer ([&]
    {
        juce::FileOutputStream out (growing);   // appends
        const std::string chunk (4096, 'y');
        for (int i = 0; i < 4096 && ! stop; ++i)
        {
            out.write (chunk.data(), chunk.size());
            out.flush();
        }
    });

    for (int i = 0; i < 50; ++i)
    {
        const AllocationCounter counter;
        juce::MemoryBlock bytes;
        const bool read = readRegularFile (growing, cap, bytes);
        // Each read either fits within the cap or fails with nothing kept.
        EXPECT_TRUE (read ? (juce::int64) bytes.getSize() <= cap : bytes.getSize() == 0);
        if (AllocationCounter::available())
        {
            EXPECT_LE ((juce::int64) counter.largest(), cap + 1);
        }
    }

    // Stopping before the join ends the writer early even if it has not yet written all its
    // chunks.
    stop = true;
    writer.join();
}

TEST_F (XmlGateFiles, TellsWhetherTheFileChangedWhileItWasRead)
{
    const auto settings = file ("Settings.xml");
    ASSERT_TRUE (writeBytes (settings, "<S a=\"1\"/>"));

    juce::MemoryBlock bytes;
    // Starts true so the check shows the call itself writes false.
    bool changed = true;
    ASSERT_TRUE (readRegularFile (settings, 4096, bytes, changed));
    EXPECT_FALSE (changed);

    // Another process renames a new file over it while we read: what we read
    // is the old file, whole, and we are told.
    const auto replacement = file ("new.xml");
    ASSERT_TRUE (writeBytes (replacement, "<S a=\"2\" b=\"3\"/>"));
    // The hook runs after the bytes are read, so the rename lands between the read and the check
    // for change.
    setAfterReadHookForTesting ([&] { replacement.moveFileTo (settings); });
    ASSERT_TRUE (readRegularFile (settings, 4096, bytes, changed));
    setAfterReadHookForTesting (nullptr);
    EXPECT_EQ (bytes.toString(), "<S a=\"1\"/>");
    EXPECT_TRUE (changed);

    // Or appends to it in place.
    setAfterReadHookForTesting ([&] { settings.appendText (" "); });
    ASSERT_TRUE (readRegularFile (settings, 4096, bytes, changed));
    setAfterReadHookForTesting (nullptr);
    // The file now holds the replacement's text; the space appended by the hook comes after the
    // read, so it is missing from the bytes.
    EXPECT_EQ (bytes.toString(), "<S a=\"2\" b=\"3\"/>");
    EXPECT_TRUE (changed);
}

} // namespace
} // namespace ovn

// The rack view's own painting: the case behind the panels (held as tiles at
// the display's scale), the panels' soft shadows, and the highlight of the
// cell a dragged module would drop into.

#include "RackView.h"

#include "Drawing.h"
#include "ModulePanel.h"
#include "PanelArt.h"
#include "RenderWorkers.h"

#include <algorithm>

namespace ovn
{
namespace
{
    const juce::Colour caseColour { 0xFF1A1A1D };
    const juce::Colour rowTop { 0xFF070708 };
    const juce::Colour rowBottom { 0xFF141417 };
    const juce::Colour boardFill { 0xFF0D1A14 };
    const juce::Colour boardEdge { 0xCC1C3326 };
    const juce::Colour headerBlock { 0xFF050505 };
    const juce::Colour headerPin { 0x80B08D3C };
    const juce::Colour boardLabel { 0x593A6B4F };

    constexpr float railHeight = 19.2f;

    // The panel shadow: four soft layers, each moved further right and down.
    constexpr int shadowLayers = 4;
    constexpr float shadowStepX = 1.0f, shadowStartX = 1.5f, shadowStepY = 0.8f, shadowStartY = 1.2f;
    // How far the last layer reaches past the panel, edge smoothing included.
    constexpr int shadowReachRight = 7, shadowReachBelow = 5;

    constexpr float highlightOutline = 2.0f;
    constexpr float lowerRailTop = 366.3f;   // from the row's top

    // The bus board across the middle of a row, behind the panels: a green
    // board with connector headers every 90 px; its label is drawn apart.
    float busBoardTop (float rowTopY)  { return rowTopY + rowHeight / 2.0f + 36.0f; }

    void drawBusBoard (juce::Graphics& g, float rowTopY, float rackWidth)
    {
        const float c = busBoardTop (rowTopY), e = rackWidth - 24.0f;
        g.setColour (boardFill);
        g.fillRoundedRectangle (45.0f, c, e, 42.0f, 3.0f);
        g.setColour (boardEdge);
        g.drawRoundedRectangle (45.0f, c, e, 42.0f, 3.0f, 1.0f);

        for (float j = 87.0f; j < e + 3.0f; j += 90.0f)
        {
            g.setColour (headerBlock);
            g.fillRect (j - 15.0f, c + 13.5f, 30.0f, 15.0f);
            g.setColour (headerPin);
            for (int k = 0; k < 8; ++k)
                for (float pinY : { 4.8f, 4.8f + 5.4f })
                    g.fillRect (j - 15.0f + 3.0f + 3.45f * (float) k - 0.75f, c + 13.5f + pinY - 0.75f, 1.5f, 1.5f);
        }
    }

    // The board's silk-screened label, below the headers and clear of the
    // rails and cheeks: it may be drawn after them, and on this thread alone
    // (it needs the font) over a case drawn elsewhere.
    void drawBusBoardLabel (juce::Graphics& g, float rowTopY, float rackWidth)
    {
        const float c = busBoardTop (rowTopY), e = rackWidth - 24.0f;
        g.setColour (boardLabel);
        g.setFont (uiFont (6.0f).withExtraKerningFactor (0.2f));
        drawTextLine (g, "ORVANE  BUS  -12V  +12V  +5V", { 54.0f, c + 26.04f, juce::jmax (e - 18.0f, 0.0f), 15.96f },
                      juce::Justification::centredLeft);
    }
}

RackView::CaseShape RackView::caseShape() const
{
    return { (float) lastWidth * hpPixels, (float) rackPixelSize().getHeight(), (float) getWidth(), lastRows };
}

void RackView::paintRack (juce::Graphics& g) const
{
    const auto shape = caseShape();
    paintCase (g, shape);
    paintCaseLabels (g, shape);
}

void RackView::paintCaseLabels (juce::Graphics& g, const CaseShape& shape)
{
    const auto clip = g.getClipBounds().toFloat();
    for (int r = 0; r < shape.rows; ++r)
    {
        const float t = (float) r * rowPitch + rackMargin;
        if (! clip.intersects (juce::Rectangle<float> (0.0f, t, shape.viewWidth, rowHeight)))
            continue;
        // The label comes after the cheeks: a rack too narrow for it keeps
        // it off them.
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (juce::Rectangle<float> (cheekWidth, t, shape.width, rowHeight).getSmallestIntegerContainer());
        drawBusBoardLabel (g, t, shape.width);
    }
}

void RackView::paintCase (juce::Graphics& g, const CaseShape& shape)
{
    // The case is the rack's own height; where the view reaches further down
    // for cables hanging below the bottom row, they hang in front of the
    // room's dark background.
    const float w = shape.width, h = shape.height;
    const auto clip = g.getClipBounds().toFloat();

    {
        // The rows' gradient is opaque: the room and the case behind it are
        // filled only round the whole pixels it covers, which at scale 2 is
        // most of a tile that would otherwise be filled three times over.
        const juce::Graphics::ScopedSaveState state (g);
        for (int r = 0; r < shape.rows; ++r)
        {
            const float t = (float) r * rowPitch + rackMargin;
            g.excludeClipRegion (juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (cheekWidth), (int) std::ceil (t),
                                                                          (int) std::floor (cheekWidth + w),
                                                                          (int) std::floor (t + rowHeight)));
        }
        g.fillAll (palette::background);
        g.setColour (caseColour);
        g.fillRect (cheekWidth, 0.0f, w, h);
    }

    for (int r = 0; r < shape.rows; ++r)
    {
        const float t = (float) r * rowPitch + rackMargin, b = t + rowHeight;
        if (! clip.intersects (juce::Rectangle<float> (0.0f, t, shape.viewWidth, rowHeight)))
            continue;

        fillTopToBottom (g, { cheekWidth, t, w, rowHeight }, rowTop, rowBottom);
        drawBusBoard (g, t, w);
        drawRackRails (g, { cheekWidth, t, w, railHeight }, hpPixels);
        drawRackRails (g, { cheekWidth, t + lowerRailTop, w, b - (t + lowerRailTop) }, hpPixels);
    }

    drawRackFrame (g, { 0.0f, 0.0f, cheekWidth, h }, true);
    drawRackFrame (g, { shape.viewWidth - cheekWidth, 0.0f, cheekWidth, h }, false);
}

void RackView::startCheeks (int rows, int widthHP)
{
    const juce::Rectangle<float> area { 0.0f, 0.0f, cheekWidth, (float) ovn::rackPixelSize (rows, widthHP).getHeight() };
    if (! picturesUsed() || (earlyCheeks != nullptr && earlyCheeks->area == area)
        || (hasRackFrame (area, true) && hasRackFrame (area, false)))
        return;

    keepEarlyCheeks();
    prepareTextures (1.0f);   // what the cheeks read, made here
    earlyCheeks = std::make_shared<EarlyCheeks>();
    earlyCheeks->area = area;
    earlyLeftCheek = std::make_unique<AsideWork> ([cheeks = earlyCheeks] { cheeks->left = renderRackFrame (cheeks->area, true); });
    earlyRightCheek = std::make_unique<AsideWork> ([cheeks = earlyCheeks] { cheeks->right = renderRackFrame (cheeks->area, false); });
}

void RackView::keepEarlyCheeks()
{
    if (earlyLeftCheek == nullptr)
        return;
    earlyLeftCheek->wait();
    earlyRightCheek->wait();
    earlyLeftCheek.reset();
    earlyRightCheek.reset();
    keepRackFrame (earlyCheeks->area, true, earlyCheeks->left);
    keepRackFrame (earlyCheeks->area, false, earlyCheeks->right);
    earlyCheeks.reset();
}

void RackView::preparePictures (juce::Graphics& g)
{
    // A paint at a new display scale (the first one, or after a move to
    // another screen) renders every panel it shows whole. The blank plates
    // are most of that work: each kind is drawn once, on the workers beside
    // this thread, and the panels print their markings on their copy. The
    // wooden cheeks of a newly opened rack are drawn beside them.
    const float scale = physicalScale (g);
    const auto clip = g.getClipBounds();
    std::vector<ModulePanel*> needing;
    for (const auto& panel : panels)
        if (panel->isVisible() && clip.intersects (panel->getBounds()) && panel->needsWholePicture (scale))
            needing.push_back (panel.get());
    if (needing.size() < 2)
        needing.clear();

    struct Cheek
    {
        juce::Rectangle<float> area;
        bool isLeft;
        juce::Image image;
    };
    std::vector<Cheek> cheeks;
    const float h = (float) rackPixelSize().getHeight();
    // (Cheeks started when the rack was laid out are kept further down,
    // once the plates are done: they need not hold those up.)
    const bool drawnEarly = earlyCheeks != nullptr && juce::approximatelyEqual (earlyCheeks->area.getHeight(), h);
    for (const auto& cheek : { Cheek { { 0.0f, 0.0f, cheekWidth, h }, true, {} },
                               Cheek { { (float) getWidth() - cheekWidth, 0.0f, cheekWidth, h }, false, {} } })
        if (! drawnEarly && ! hasRackFrame (cheek.area, cheek.isLeft))   // the case's tiles draw both, seen or not
            cheeks.push_back (cheek);

    if (! picturesUsed() || (needing.empty() && cheeks.empty()))
    {
        keepEarlyCheeks();
        return;
    }

    struct Blank
    {
        const ModuleInfo* info;
        juce::Rectangle<int> size;
        juce::Image image;
    };
    std::vector<Blank> blanks;
    const auto findBlank = [&blanks] (const ModuleInfo& info, juce::Rectangle<int> size) -> Blank*
    {
        for (auto& blank : blanks)
            if (blank.info->scheme == info.scheme && blank.info->widthHP == info.widthHP && blank.size == size)
                return &blank;
        return nullptr;
    };
    for (auto* panel : needing)
        if (findBlank (panel->getInfo(), panel->getLocalBounds()) == nullptr)
            blanks.push_back ({ &panel->getInfo(), panel->getLocalBounds(), {} });

    prepareTextures (1.0f);
    prepareTextures (scale);
    // The cheeks first: each is a long job, the plates many short ones.
    const int cheekCount = (int) cheeks.size();
    runInParallel (cheekCount + (int) blanks.size(), [&cheeks, &blanks, cheekCount, scale] (int i)
    {
        if (i < cheekCount)
        {
            auto& cheek = cheeks[(size_t) i];
            cheek.image = renderRackFrame (cheek.area, cheek.isLeft);
            return;
        }
        auto& blank = blanks[(size_t) (i - cheekCount)];
        blank.image = juce::Image (juce::Image::RGB, juce::jmax (1, juce::roundToInt ((float) blank.size.getWidth() * scale)),
                                   juce::jmax (1, juce::roundToInt ((float) blank.size.getHeight() * scale)), false);
        juce::Graphics bg (blank.image);
        bg.addTransform (juce::AffineTransform::scale (scale));
        bg.fillAll (ModulePanel::panelBackground);
        drawPanelBlank (bg, *blank.info, blank.size.toFloat());
    });
    for (const auto& cheek : cheeks)
        keepRackFrame (cheek.area, cheek.isLeft, cheek.image);

    // The first panel of a kind takes the plate itself, the others a copy,
    // made on the workers too: each is as large as the plate.
    struct Plate
    {
        ModulePanel* panel;
        const Blank* blank;
        juce::Image image;
    };
    std::vector<Plate> plates;
    std::vector<const Blank*> taken;
    for (auto* panel : needing)
    {
        const auto* blank = findBlank (panel->getInfo(), panel->getLocalBounds());
        const bool first = std::find (taken.begin(), taken.end(), blank) == taken.end();
        if (first)
            taken.push_back (blank);
        plates.push_back ({ panel, blank, first ? blank->image : juce::Image() });
    }
    runInParallel ((int) plates.size(), [&plates] (int i)
    {
        auto& plate = plates[(size_t) i];
        if (! plate.image.isValid())
            plate.image = plate.blank->image.createCopy();
    });
    for (auto& [panel, blank, image] : plates)
        panel->startPictureFrom (image, scale);

    // The panels' markings and controls need the font, so they are printed
    // here, while the workers render the case's new tiles (they read the
    // cheeks, kept now, and the textures) and then the cables' tiles: this
    // thread lays the case down next, the cables last.
    keepEarlyCheeks();
    if (needing.empty())
        return;
    const auto shape = caseShape();
    background.renderAhead ({ getWidth(), getHeight() }, scale, caseArea (clip).getBounds(),
                            [shape] (juce::Graphics& tile) { paintCase (tile, shape); return true; }, true);
    if (cableLayer.isVisible())
        cableLayer.renderAhead (scale, clip.translated (-cableLayer.getX(), -cableLayer.getY()));
    for (auto* panel : needing)
        panel->updatePicture (scale);
}

juce::RectangleList<int> RackView::caseArea (juce::Rectangle<int> clip) const
{
    // Panels cover the case: it is only blitted around them (one clip of
    // precomputed rectangles; excluding panel after panel from the
    // context's clip costs more than it saves). Their edge pixels keep
    // the case below them: at a fractional display scale two panels
    // meet inside a pixel that neither covers whole.
    juce::RectangleList<int> uncovered (clip.getIntersection (getLocalBounds()));
    for (const auto& panel : panels)
        uncovered.subtract (panel->getBounds().reduced (1));
    return uncovered;
}

void RackView::paint (juce::Graphics& g)
{
    preparePictures (g);

    const auto shape = caseShape();
    const auto labels = [shape] (juce::Graphics& tile) { paintCaseLabels (tile, shape); return true; };
    {
        const juce::Graphics::ScopedSaveState state (g);
        if (g.reduceClipRegion (caseArea (g.getClipBounds())))
        {
            if (picturesUsed())
            {
                // The case's new tiles are drawn beside this thread; what they
                // read is ready first: the textures at this scale and both
                // cheeks (preparePictures), and the case's shape.
                prepareTextures (1.0f);
                prepareTextures (physicalScale (g));
                background.drawAside (g, { getWidth(), getHeight() },
                                      [shape] (juce::Graphics& tile) { paintCase (tile, shape); return true; }, labels);
            }
            else
                paintRack (g);
        }
    }
    // The tiles started ahead for the clip's bounds, where the clip itself
    // (a few spots inside panels) reached no case: kept now, so that none
    // of them still reads the cheeks or the textures after this paint.
    background.keepAhead (labels);

    // Four soft layers below and right of each panel lift it off the rails.
    // Only their rims beside and below the panel can show, so the fills are
    // clipped to those two strips instead of blending the whole panel area
    // four times under a face that covers it. Each strip is a clip of its
    // own: a fill's edge table spans its clip's bounds, and the two strips'
    // bounds together are the whole panel.
    const auto clip = g.getClipBounds();
    g.setColour (blackWithAlpha (0x21));
    for (const auto& panel : panels)
    {
        const auto bounds = panel->getBounds();
        const auto reach = panelFootprint (bounds);
        if (! clip.intersects (reach))
            continue;

        const auto area = bounds.toFloat();
        for (const auto rim : { bounds.withLeft (bounds.getRight()).withRight (reach.getRight()).withBottom (reach.getBottom()),
                                bounds.withTop (bounds.getBottom()).withBottom (reach.getBottom()) })
        {
            const juce::Graphics::ScopedSaveState state (g);
            if (! g.reduceClipRegion (rim))
                continue;
            for (int i = 1; i <= shadowLayers; ++i)
                g.fillRoundedRectangle (area.translated (shadowStepX * (float) i + shadowStartX,
                                                         shadowStepY * (float) i + shadowStartY), 3.0f);
        }
    }
}

juce::Rectangle<int> RackView::panelFootprint (juce::Rectangle<int> bounds)
{
    return bounds.withTrimmedRight (-shadowReachRight).withTrimmedBottom (-shadowReachBelow);
}

juce::Rectangle<float> RackView::dropHighlight() const
{
    if (draggedPanel == nullptr || dropTarget.row < 0)
        return {};
    const float w = juce::jmax ((float) draggedPanel->getInfo().widthHP * 5.08f * panelPixelsPerMm - 2.0f, 0.0f);
    const auto origin = cellOrigin (dropTarget);
    return { origin.x + 1.0f, origin.y + 1.0f, w, rowHeight - 2.0f };
}

juce::Rectangle<int> RackView::dropHighlightArea() const
{
    const auto area = dropHighlight();
    return area.isEmpty() ? juce::Rectangle<int>() : area.expanded (highlightOutline).getSmallestIntegerContainer();
}

void RackView::repaintArea (const juce::RectangleList<int>& area)
{
    for (const auto& r : coarseRegion (area, repaintGrid))
        repaint (r);
}

void RackView::paintOverChildren (juce::Graphics& g)
{
    const auto area = dropHighlight();
    if (area.isEmpty())
        return;

    // Green where the module can go, red where the row cannot take it.
    const auto colour = juce::Colour (isDropAllowed() ? 0xFF53E07Au : 0xFFFF4A3Du);
    g.setColour (colour.withAlpha ((juce::uint8) 0x1F));
    g.fillRoundedRectangle (area, 3.0f);
    g.setColour (colour.withAlpha ((juce::uint8) 0xCC));
    g.drawRoundedRectangle (area, 3.0f, highlightOutline);
}

} // namespace ovn

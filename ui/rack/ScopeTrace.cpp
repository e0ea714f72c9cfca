/*
 * Turns a scope module's rings into what the screen draws: scopeWindowLength gives the number of
 * frames shown, scopeWindowStart places the first of them before the write position, and
 * readScopeColumns reduces that span of one trace to each column's extremes, so the start and
 * length from the first two feed the third.
 */
#include "ScopeTrace.h"

#include <algorithm>
#include <cmath>

namespace ovn
{

int scopeWindowLength (double sampleRate, float timeMs)
{
    // For example, 48000 Hz and 10 ms give 480 frames; the negated test below also catches a NaN
    // product.
    const double frames = sampleRate * (double) timeMs * 0.001;
    if (! (frames >= (double) scopeMinWindow))   // also a NaN rate or time
        return scopeMinWindow;
    return frames >= (double) scopeMaxWindow ? scopeMaxWindow : (int) frames;
}

int scopeWindowStart (const ScopeSource& source, int writePosition, int length, bool lock)
{
    const int unlocked = writePosition - length;
    if (! lock)
        return unlocked;

    const auto* ring = source.getBuffer (0);
    float later = ringSample (ring, unlocked);
    for (int k = 0; k < length; ++k)
    {
        // Walks back from the unlocked start, testing frame a against the one before it, so the
        // first crossing found is the latest one.
        const int a = unlocked - k;
        const float before = ringSample (ring, a - 1);
        if (before <= 0.0f && later > 0.0f)
            return a;
        later = before;
    }
    return unlocked;
}

void readScopeColumns (const ScopeSource& source, int trace, int start, int length, std::vector<ScopeColumn>& columns)
{
    if (columns.size() < 2)
        columns.resize (2);

    const auto* ring = source.getBuffer (trace);
    const int count = (int) columns.size();
    const double perColumn = (double) length / (double) count;

    for (int k = 0; k < count; ++k)
    {
        // With length 5 over 2 columns, q is 2.5: column 0 covers frames 0 and 1, and column 1
        // covers frames 2 to 4; with fewer frames than columns, the max makes each column read at
        // least one frame, repeating frames.
        const int first = (int) std::floor ((double) k * perColumn);
        const int end = std::max (first + 1, (int) std::floor ((double) (k + 1) * perColumn));
        float hi = ringSample (ring, start + first);
        float lo = hi;
        for (int i = first + 1; i < end; ++i)
        {
            const float v = ringSample (ring, start + i);
            hi = std::max (hi, v);
            lo = std::min (lo, v);
        }
        columns[(size_t) k] = { hi, lo, end - first };
    }
}

} // namespace ovn

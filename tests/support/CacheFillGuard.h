#pragma once

// The drawing kit's caches that render jobs read are filled on the message
// thread before the jobs start; a fill anywhere else means a paint's order
// changed. Test mains make any such fill a failure of the test that did it.

#include "ui/rack/RenderWorkers.h"

#include <gtest/gtest.h>

namespace ovn::test
{

inline void failTestsThatFillCachesInRenderJobs()
{
    setMisplacedCacheFillHandler ([] { ADD_FAILURE() << "a drawing cache was filled inside a render job or off the message thread"; });
}

} // namespace ovn::test

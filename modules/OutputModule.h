#pragma once

#include "engine/Module.h"
#include "dsp/DcBlocker.h"

namespace ovn
{

// Where the patch leaves the rack: the rack adds left and right of every
// output module into the host channels after each sub-block.
class OutputModule final : public Module
{
public:
    OutputModule();

    static const ModuleInfo& info();

    void prepare (double newSampleRate) override;
    void process (const ProcessContext& context) override;

    alignas (32) float left[kSubBlockFrames] {};
    alignas (32) float right[kSubBlockFrames] {};

    enum Panel { leftPeak = 0, rightPeak = 1, clipFlag = 2 };

private:
    ParamRamp gainRamp;
    DcBlocker dc[2];
    float dcCoef = 0.9993f;
};

} // namespace ovn

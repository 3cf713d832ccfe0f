// How loud a conversion's sound will be, measured before it starts on
// stretches spread over the source (as crop detection samples pictures), so
// that the whole source is read once: a disc in a drive is slow to read twice.
#pragma once

#include <atomic>
#include <vector>

#include "FfJob.h"
#include "FfSound.h"

namespace mce::ff {

// Sound as the conversion downmixes it: [stretch][channel][sample].
using SoundStretches = std::vector<std::vector<std::vector<float>>>;

// The gains that bring sound like the stretches to the target loudness, with
// the compressor and limiter of the plan's speech switch taken into account.
SoundPlan PlanForStretches(const SoundStretches& stretches, int rate, bool speech);

// The plan for the job's sound; a plan that changes nothing when the source
// has no sound, nothing loud enough to measure, or cannot be read here (the
// conversion then reports what is wrong with it). Ends early when stop is set.
SoundPlan PlanSound(const JobConfig& cfg, std::int64_t durationUs, const std::atomic<bool>& stop);

} // namespace mce::ff

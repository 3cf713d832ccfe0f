// What the audio stage does to the sound for a handheld's small speaker or
// earphones, often in a noisy place: a downmix that keeps the dialogue, the
// loudness brought to the handheld's level by one gain, a true-peak limiter
// for the rare peaks that gain pushes too high, and, with the speech switch,
// the centre raised and the range gently compressed.
#pragma once

#include <memory>
#include <vector>

struct AVChannelLayout;

namespace mce::ff {

// Integrated loudness every output is brought to, and the true peak none
// exceeds once decoded.
constexpr double kTargetLufs = -16.0;

struct SoundPlan {
    bool speech = false;
    double gainDb = 0;   // the whole sound, before the compressor
    double makeupDb = 0; // after the compressor: what compression took off the loudness
};

// The resampler's matrix from `in` to `out`: the front left and right as they
// are, the centre and the surrounds at -3 dB into each side (the centre
// raised with speech), the LFE left out, and nothing scaled down as a whole
// (the limiter takes the peaks). matrix[i + stride * o], stride = in's
// channels. False when the layouts have no such matrix (the resampler's
// own then serves).
bool DownmixMatrix(const AVChannelLayout& in, const AVChannelLayout& out, bool speech, std::vector<double>* matrix);

// Shapes planar float sound in place, on the scale thread.
class SoundShaper {
public:
    SoundShaper(int rate, int channels, const SoundPlan& plan);
    ~SoundShaper();
    SoundShaper(const SoundShaper&) = delete;
    SoundShaper& operator=(const SoundShaper&) = delete;

    // Shapes n samples; returns how many the planes now hold. The limiter
    // looks ahead, so it holds back its first samples until Flush: what
    // comes out keeps its place against the picture, sample for sample.
    int Process(float* const* planes, int n);
    // The samples still held, at most capacity (Latency() is enough).
    int Flush(float* const* planes, int capacity);
    int Latency() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace mce::ff

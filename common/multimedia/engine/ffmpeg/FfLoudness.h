// Loudness as ITU-R BS.1770 measures it (K-weighted, gated): what a
// handheld's listener hears as loud, unlike a peak or a plain average.
#pragma once

#include <vector>

namespace mce::ff {

// The integrated loudness of planar float sound at one rate, fed in
// stretches that need not join (stretches sampled across a source).
class LoudnessMeter {
public:
    LoudnessMeter(int rate, int channels);
    void Add(const float* const* planes, int n);
    // What comes next does not follow on from what came before.
    void Break();
    // LUFS; kSilent when nothing was loud enough to count.
    double Integrated() const;
    // The loudness of the middle block above the absolute gate, LUFS: where
    // most of the sound (a film's dialogue) sits, which a rare loud burst
    // does not move as it moves the integrated loudness. kSilent as above.
    double Typical() const;

    static constexpr double kSilent = -200.0;

private:
    struct Biquad {
        double b0, b1, b2, a1, a2;
    };
    struct State {
        double z1 = 0, z2 = 0;
    };
    Biquad m_shelf{}, m_highPass{};
    std::vector<State> m_shelfState, m_highPassState;
    int m_channels;
    int m_segmentSamples; // 100 ms
    int m_inSegment = 0;
    double m_segmentSum = 0;
    double m_segments[4] = {0, 0, 0, 0}; // the last four 100 ms sums
    int m_segmentsSeen = 0;
    std::vector<double> m_blocks; // mean square of each 400 ms block, 75% overlapped
};

} // namespace mce::ff

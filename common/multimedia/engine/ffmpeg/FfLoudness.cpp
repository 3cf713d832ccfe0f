#include "FfLoudness.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mce::ff {
namespace {

constexpr double kAbsoluteGate = -70.0; // LUFS
constexpr double kRelativeGate = -10.0; // LU below the blocks above the absolute gate

double Lufs(double meanSquare)
{
    return meanSquare > 0 ? -0.691 + 10.0 * std::log10(meanSquare) : LoudnessMeter::kSilent;
}

} // namespace

LoudnessMeter::LoudnessMeter(int rate, int channels)
    : m_shelfState(static_cast<std::size_t>(channels)), m_highPassState(static_cast<std::size_t>(channels)),
      m_channels(channels), m_segmentSamples(rate / 10)
{
    // The K-weighting filters of BS.1770, for any rate: the high shelf
    // (+4 dB above 1.7 kHz, the head's effect) and the high-pass (below
    // 38 Hz), from their analogue prototypes.
    const double pi = std::numbers::pi;
    double f0 = 1681.974450955533, q = 0.7071752369554196;
    double k = std::tan(pi * f0 / rate);
    const double vh = std::pow(10.0, 3.999843853973347 / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1.0 + k / q + k * k;
    m_shelf = {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
               2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    f0 = 38.13547087602444;
    q = 0.5003270373238773;
    k = std::tan(pi * f0 / rate);
    a0 = 1.0 + k / q + k * k;
    m_highPass = {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

void LoudnessMeter::Break()
{
    for (State& s : m_shelfState)
        s = {};
    for (State& s : m_highPassState)
        s = {};
    m_inSegment = 0;
    m_segmentSum = 0;
    m_segmentsSeen = 0;
}

void LoudnessMeter::Add(const float* const* planes, int n)
{
    const auto step = [](const Biquad& f, State& s, double x) {
        const double y = f.b0 * x + s.z1;
        s.z1 = f.b1 * x - f.a1 * y + s.z2;
        s.z2 = f.b2 * x - f.a2 * y;
        return y;
    };
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < m_channels; ++c) {
            const double y = step(m_highPass, m_highPassState[c], step(m_shelf, m_shelfState[c], planes[c][i]));
            m_segmentSum += y * y; // left and right weigh 1
        }
        if (++m_inSegment < m_segmentSamples)
            continue;
        m_segments[m_segmentsSeen % 4] = m_segmentSum / m_segmentSamples;
        ++m_segmentsSeen;
        m_inSegment = 0;
        m_segmentSum = 0;
        if (m_segmentsSeen >= 4)
            m_blocks.push_back((m_segments[0] + m_segments[1] + m_segments[2] + m_segments[3]) / 4);
    }
}

double LoudnessMeter::Integrated() const
{
    const auto gatedMean = [this](double gate) {
        double sum = 0;
        int count = 0;
        for (double b : m_blocks) {
            if (Lufs(b) > gate) {
                sum += b;
                ++count;
            }
        }
        return count > 0 ? sum / count : 0.0;
    };
    const double above = gatedMean(kAbsoluteGate);
    if (above <= 0)
        return kSilent;
    return Lufs(gatedMean(std::max(kAbsoluteGate, Lufs(above) + kRelativeGate)));
}

double LoudnessMeter::Typical() const
{
    std::vector<double> above;
    for (double b : m_blocks) {
        if (Lufs(b) > kAbsoluteGate)
            above.push_back(b);
    }
    if (above.empty())
        return kSilent;
    const auto middle = above.begin() + static_cast<std::ptrdiff_t>(above.size() / 2);
    std::nth_element(above.begin(), middle, above.end());
    return Lufs(*middle);
}

} // namespace mce::ff

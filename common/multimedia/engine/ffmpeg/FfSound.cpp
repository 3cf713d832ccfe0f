#include "FfSound.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/common.h>
#include <libswresample/swresample.h>
}

namespace mce::ff {
namespace {

constexpr double kMinus3Db = std::numbers::sqrt2 / 2;
// Raised against the other channels, the centre's dialogue stands out of
// the effects on a speaker too small to place them.
constexpr double kSpeechCentreDb = 5.0;
// The limiter's ceiling leaves room for the encoder's own overshoot: the
// decoded file stays at or below -1 dBTP.
constexpr double kCeilingDbtp = -2.5;
constexpr double kLookAheadSeconds = 0.005;
constexpr double kReleaseSeconds = 0.080;
// Gentle: 2.5:1 above the level dialogue at the target loudness stays
// under, quick enough for a shout or a blast, slow enough not to pump.
constexpr double kCompressThresholdDb = -15.0;
constexpr double kCompressRatio = 2.5;
constexpr double kCompressAverageSeconds = 0.010;
constexpr double kCompressAttackSeconds = 0.010;
constexpr double kCompressReleaseSeconds = 0.200;
// Samples between the compressor's decisions (its gain is ramped over them),
// and the shaper's block.
constexpr int kGainStep = 16;

double FromDb(double db)
{
    return std::pow(10.0, db / 20.0);
}

// Levels between samples, where a player's converter puts its peaks:
// 4 times oversampled with an 8-tap Lanczos kernel, centred on x[3..4].
class InterSample {
public:
    static constexpr int kTaps = 8;
    static constexpr int kAhead = 4; // samples needed past the one judged
    InterSample()
    {
        for (int p = 0; p < 3; ++p) {
            const double f = (p + 1) / 4.0;
            double sum = 0;
            for (int k = 0; k < kTaps; ++k) {
                const double x = (k - 3) - f;
                const double sinc = std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
                const double window = std::sin(std::numbers::pi * x / 4) / (std::numbers::pi * x / 4);
                m_taps[p][k] = sinc * window;
                sum += m_taps[p][k];
            }
            for (double& t : m_taps[p])
                t /= sum;
            double gain = 0;
            for (double t : m_taps[p])
                gain += std::fabs(t);
            m_bound = std::max(m_bound, gain);
        }
    }
    // No level between the samples exceeds the largest sample by more.
    double Bound() const { return m_bound; }
    // The largest magnitude at or after x[3], before x[4]; x holds 8 samples.
    double Peak(const float* x) const
    {
        double peak = std::fabs(x[3]);
        for (const auto& taps : m_taps) {
            double v = 0;
            for (int k = 0; k < kTaps; ++k)
                v += taps[k] * x[k];
            peak = std::max(peak, std::fabs(v));
        }
        return peak;
    }

private:
    double m_taps[3][kTaps];
    double m_bound = 1.0;
};

// Keeps the true peak under the ceiling with a gain that comes down before a
// peak (look-ahead) and back up slowly after it, the same on every channel.
// Every sample passes through it, so the work per sample is kept small: no
// division by a ring's length, and the levels between samples worked out
// only near a loud one.
class TruePeakLimiter {
public:
    TruePeakLimiter(int rate, int channels)
        : m_channels(channels), m_window(std::max(1, static_cast<int>(rate * kLookAheadSeconds))),
          m_length(InterSample::kAhead + m_window - 1), m_release(1.0 - std::exp(-1.0 / (rate * kReleaseSeconds))),
          m_ceiling(FromDb(kCeilingDbtp)), m_history(static_cast<std::size_t>(channels) * 2 * InterSample::kTaps, 0.0f),
          m_mins(static_cast<std::size_t>(m_window) + 1), m_means(static_cast<std::size_t>(m_window), 1.0),
          m_delay(static_cast<std::size_t>(channels) * m_length, 0.0f)
    {
    }
    int Latency() const { return m_length; }
    // At rest: nothing limited in either window, the gain back at 1.
    bool Resting() const { return m_loud == 0 && m_calm >= 2 * m_window && m_gain >= 1.0; }
    // A sample at or below this in every channel leaves a resting limiter at rest.
    float Quiet() const { return static_cast<float>(m_ceiling / m_interSample.Bound()); }

    // A resting limiter passes n quiet samples from planes[c][from] and
    // gives back, in place from planes[c][to], the n samples of Latency()
    // samples earlier; to <= from.
    void PassQuiet(float* const* planes, int from, int n, int to)
    {
        constexpr int taps = InterSample::kTaps;
        for (int c = 0; c < m_channels; ++c) {
            float* delay = &m_delay[static_cast<std::size_t>(c) * m_length];
            float* h = &m_history[static_cast<std::size_t>(c) * 2 * taps];
            int at = m_delayAt, historyAt = m_historyAt;
            for (int k = 0; k < n; ++k) {
                const float in = planes[c][from + k];
                planes[c][to + k] = delay[at];
                delay[at] = in;
                if (++at == m_length)
                    at = 0;
                if (k >= n - taps) {
                    h[historyAt] = h[historyAt + taps] = in;
                    if (++historyAt == taps)
                        historyAt = 0;
                }
            }
        }
        m_delayAt = static_cast<int>((m_delayAt + static_cast<long long>(n)) % m_length);
        m_historyAt = (m_historyAt + std::min(n, taps)) % taps;
        m_count += n;
        m_mins[m_minHead] = {m_count - 1, 1.0};
    }

    // Takes one sample of every channel and gives back, in place, the
    // limited samples of Latency() samples earlier.
    void Push(float* frame)
    {
        constexpr int taps = InterSample::kTaps;
        for (int c = 0; c < m_channels; ++c) {
            // Each channel's last samples twice over: the window is always
            // one run, oldest first.
            float* h = &m_history[static_cast<std::size_t>(c) * 2 * taps];
            h[m_historyAt] = h[m_historyAt + taps] = frame[c];
            if (std::fabs(frame[c]) * m_interSample.Bound() > m_ceiling)
                m_loud = taps;
        }
        if (++m_historyAt == taps)
            m_historyAt = 0;
        double tp = 0;
        if (m_loud > 0) {
            --m_loud;
            for (int c = 0; c < m_channels; ++c)
                tp = std::max(tp, m_interSample.Peak(&m_history[static_cast<std::size_t>(c) * 2 * taps + m_historyAt]));
        }
        const double need = tp > m_ceiling ? m_ceiling / tp : 1.0;
        if (need < 1.0) {
            m_calm = 0;
        } else if (m_calm >= 2 * m_window && m_gain >= 1.0) {
            // Nothing to limit in either window, and the gain is back: the
            // windows hold nothing but 1, wherever their rings stand.
            m_mins[m_minHead] = {m_count, 1.0};
            ++m_count;
            Delay(frame);
            return;
        } else {
            ++m_calm;
        }
        // The lowest need of the last window, then its mean over a window:
        // a peak's need is met for every sample within a window of it.
        while (m_minCount > 0 && Back().need >= need)
            --m_minCount;
        ++m_minCount;
        Back() = {m_count, need};
        if (m_mins[m_minHead].index <= m_count - m_window) {
            m_minHead = m_minHead + 1 == static_cast<int>(m_mins.size()) ? 0 : m_minHead + 1;
            --m_minCount;
        }
        const double lowest = m_mins[m_minHead].need;
        m_sum += lowest - m_means[m_meanAt];
        m_means[m_meanAt] = lowest;
        if (++m_meanAt == m_window)
            m_meanAt = 0;
        if (m_calm == 2 * m_window)
            m_sum = m_window; // every mean is 1 again: no rounding carried on
        ++m_count;
        const double mean = std::min(1.0, m_sum * m_perWindow);
        m_gain = std::min(mean, m_gain + (1.0 - m_gain) * m_release);
        if (m_gain > 1.0 - 1e-6)
            m_gain = 1.0;
        Delay(frame);
    }

private:
    // The sample of Latency() pushes ago, at the gain, where the newest goes.
    void Delay(float* frame)
    {
        for (int c = 0; c < m_channels; ++c) {
            float& slot = m_delay[static_cast<std::size_t>(c) * m_length + m_delayAt];
            const float in = frame[c];
            frame[c] = static_cast<float>(slot * m_gain);
            slot = in;
        }
        if (++m_delayAt == m_length)
            m_delayAt = 0;
    }

    struct Need {
        long long index = 0;
        double need = 1.0;
    };
    Need& Back()
    {
        int at = m_minHead + m_minCount - 1;
        if (at >= static_cast<int>(m_mins.size()))
            at -= static_cast<int>(m_mins.size());
        return m_mins[at];
    }

    const int m_channels;
    const int m_window;
    const int m_length; // of the delay: the look-ahead and the samples past the one judged
    const double m_release;
    const double m_ceiling;
    InterSample m_interSample;
    std::vector<float> m_history; // 2 x 8 samples of each channel
    int m_historyAt = 0;
    int m_loud = 0;           // samples for which a loud one stays in the history
    std::vector<Need> m_mins; // rising needs of the last window, oldest first
    int m_minHead = 0, m_minCount = 0;
    std::vector<double> m_means;
    int m_meanAt = 0;
    int m_calm = 0; // pushes since a need below 1
    const double m_perWindow = 1.0 / m_window;
    double m_sum = static_cast<double>(m_window);
    double m_gain = 1.0;
    long long m_count = 0;
    std::vector<float> m_delay; // m_length samples of each channel
    int m_delayAt = 0;
};

// Brings loud passages down against the rest, from the level of all
// channels together, so that dialogue is not lost under the effects. The
// level is a short mean (not a peak, which noise-like sound would keep near
// its crests); the gain follows it quickly down and slowly back up.
class Compressor {
public:
    explicit Compressor(int rate)
        : m_average(1.0 - std::exp(-1.0 / (rate * kCompressAverageSeconds))),
          m_attack(1.0 - std::exp(-kGainStep / (rate * kCompressAttackSeconds))),
          m_release(1.0 - std::exp(-kGainStep / (rate * kCompressReleaseSeconds)))
    {
    }
    // Samples [from, from + n) of the planes (n at most kGainStep), times
    // gain, compressed, times makeup, in place. The gain it works out at the
    // start of each block is ramped to over the block: no zipper.
    void Apply(float* const* planes, int channels, int from, int n, double gain, double makeup)
    {
        const double db = m_level > 1e-12 ? 10.0 * std::log10(m_level) : -120.0;
        const double cut = std::max(0.0, db - kCompressThresholdDb) * (1.0 - 1.0 / kCompressRatio);
        m_cutDb += (cut - m_cutDb) * (cut > m_cutDb ? m_attack : m_release);
        const double from0 = m_gain;
        m_gain = FromDb(-m_cutDb);
        for (int k = 0; k < n; ++k) {
            double power = 0;
            for (int c = 0; c < channels; ++c) {
                const double v = planes[c][from + k] * gain;
                power += v * v;
            }
            m_level += (power / channels - m_level) * m_average;
            const double g = gain * makeup * (from0 + (m_gain - from0) * (k + 1) / n);
            for (int c = 0; c < channels; ++c)
                planes[c][from + k] = static_cast<float>(planes[c][from + k] * g);
        }
    }

private:
    const double m_average, m_attack, m_release;
    double m_level = 0;
    double m_cutDb = 0;
    double m_gain = 1.0;
};

} // namespace

bool DownmixMatrix(const AVChannelLayout& in, const AVChannelLayout& out, bool speech, std::vector<double>* matrix)
{
    // The matrix is built from channel masks: a layout in another order
    // (a custom map, ambisonics) has none.
    const auto native = [](const AVChannelLayout& l) {
        return l.order == AV_CHANNEL_ORDER_NATIVE && l.nb_channels > 0 &&
               av_popcount64(l.u.mask) == static_cast<int>(l.nb_channels);
    };
    if (!native(in) || !native(out))
        return false;
    const bool centreAmongOthers =
        av_channel_layout_index_from_channel(&in, AV_CHAN_FRONT_CENTER) >= 0 && in.nb_channels > 1;
    const double centre = speech && centreAmongOthers ? kMinus3Db * FromDb(kSpeechCentreDb) : kMinus3Db;
    // The builder goes over a whole 64 x 64 matrix (scaling it by the
    // volume), whatever the layouts: it gets one, and the corner the
    // layouts use is copied out. INT_MAX: never normalised, which would
    // lower everything to spare the rare peak.
    constexpr int kMax = 64;
    std::vector<double> full(static_cast<std::size_t>(kMax) * kMax, 0.0);
    if (in.nb_channels > kMax || out.nb_channels > kMax ||
        swr_build_matrix2(&in, &out, centre, kMinus3Db, 0.0, INT_MAX, 1.0, full.data(), kMax, AV_MATRIX_ENCODING_NONE,
                          nullptr) < 0)
        return false;
    matrix->assign(static_cast<std::size_t>(in.nb_channels) * out.nb_channels, 0.0);
    for (int o = 0; o < out.nb_channels; ++o) {
        for (int i = 0; i < in.nb_channels; ++i)
            (*matrix)[static_cast<std::size_t>(o) * in.nb_channels + i] = full[static_cast<std::size_t>(o) * kMax + i];
    }
    return true;
}

struct SoundShaper::Impl {
    Impl(int rate, int ch, const SoundPlan& plan)
        : channels(ch), speech(plan.speech), gain(FromDb(plan.gainDb)), makeup(FromDb(plan.makeupDb)), compressor(rate),
          limiter(rate, ch), frame(static_cast<std::size_t>(ch)), filling(limiter.Latency())
    {
    }
    const int channels;
    const bool speech;
    const double gain, makeup;
    Compressor compressor;
    TruePeakLimiter limiter;
    std::vector<float> frame;
    // What the limiter gives back first is its look-ahead filling, not sound.
    int filling;
    int inside = 0; // samples of the sound in the limiter
    // The gain, and with speech the compressor, in place.
    void Scale(float* const* planes, int from, int n)
    {
        if (speech) {
            compressor.Apply(planes, channels, from, n, gain, makeup);
            return;
        }
        for (int c = 0; c < channels; ++c) {
            for (int k = from; k < from + n; ++k)
                planes[c][k] = static_cast<float>(planes[c][k] * gain);
        }
    }
    bool Quiet(const float* const* planes, int from, int n) const
    {
        const float quiet = limiter.Quiet();
        for (int c = 0; c < channels; ++c) {
            for (int k = from; k < from + n; ++k) {
                if (std::fabs(planes[c][k]) > quiet)
                    return false;
            }
        }
        return true;
    }
    // One sample through the limiter; true when what comes back is sound.
    bool Through()
    {
        limiter.Push(frame.data());
        if (filling > 0) {
            --filling;
            return false;
        }
        return true;
    }
};

SoundShaper::SoundShaper(int rate, int channels, const SoundPlan& plan)
    : m_impl(std::make_unique<Impl>(rate, channels, plan))
{
}

SoundShaper::~SoundShaper() = default;

int SoundShaper::Latency() const
{
    return m_impl->limiter.Latency();
}

int SoundShaper::Process(float* const* planes, int n)
{
    Impl& s = *m_impl;
    const int latency = s.limiter.Latency();
    int out = 0;
    for (int i = 0; i < n; i += kGainStep) {
        const int m = std::min(kGainStep, n - i);
        // In place: the limiter reads each sample before anything is
        // written over it.
        s.Scale(planes, i, m);
        // Most of the time there is nothing to limit: such samples only go
        // through the look-ahead's delay.
        if (s.filling == 0 && s.limiter.Resting() && s.Quiet(planes, i, m)) {
            s.limiter.PassQuiet(planes, i, m, out);
            out += m;
            continue;
        }
        for (int k = i; k < i + m; ++k) {
            for (int c = 0; c < s.channels; ++c)
                s.frame[c] = planes[c][k];
            s.inside = std::min(s.inside + 1, latency);
            if (!s.Through())
                continue;
            for (int c = 0; c < s.channels; ++c)
                planes[c][out] = s.frame[c];
            ++out;
        }
    }
    return out;
}

int SoundShaper::Flush(float* const* planes, int capacity)
{
    Impl& s = *m_impl;
    int out = 0;
    while (out < capacity && s.inside > 0) {
        std::fill(s.frame.begin(), s.frame.end(), 0.0f);
        if (!s.Through())
            continue; // a sound shorter than the look-ahead
        --s.inside;
        for (int c = 0; c < s.channels; ++c)
            planes[c][out] = s.frame[c];
        ++out;
    }
    return out;
}

} // namespace mce::ff

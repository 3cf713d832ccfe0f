#include "FfSoundPlan.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "FfLoudness.h"
#include "FfSource.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace mce::ff {
namespace {

constexpr int kStretches = 16;
// Each stretch is a 128th of the source, between these: at least two 400 ms
// blocks to count, and an eighth of a short source, whose conversion costs
// little more than reading its sound would.
constexpr double kShortestStretch = 0.5, kLongestStretch = 3.0; // seconds
// A source the shortest stretches would cover is measured whole.
constexpr double kWholeBelow = kStretches * kShortestStretch;
// A near-silent source is not lifted into audible noise.
constexpr double kMaxGainDb = 24.0;
constexpr int kPacketsPerStretch = 6000; // a stretch that gives no sound ends
// The gain is refined through the shaping at most this often, and no more
// once the loudness is this close.
constexpr int kRefinements = 3;
constexpr double kCloseEnoughLu = 0.3;

// Reads stretches of one file's sound, downmixed to the encoder's layout as
// the conversion will, at the source's own rate: loudness does not depend
// on the rate, and resampling would cost more than the measuring.
class StretchReader {
public:
    StretchReader(int channels, bool speech) : m_speech(speech) { av_channel_layout_default(&m_layout, channels); }
    ~StretchReader()
    {
        av_channel_layout_uninit(&m_layout);
        av_channel_layout_uninit(&m_inLayout);
    }
    StretchReader(const StretchReader&) = delete;
    StretchReader& operator=(const StretchReader&) = delete;

    Result Open(const JobConfig& cfg)
    {
        const bool separate = !cfg.audioPath.empty() && !SameFile(cfg.audioPath, cfg.videoPath);
        const Result r = separate ? Source::OpenInput(cfg.audioPath, &m_in)
                                  : Source::OpenInput(cfg.videoPath, &m_in, cfg.wholeTitle, cfg.audioStreamId, 0,
                                                      cfg.dvdTitle, {}, std::max(cfg.angle, 1));
        if (Failed(r))
            return r;
        if (m_in.audioIndex < 0)
            return rc::SourceNotWorking;
        // The pictures are not looked at: the demuxer need not take them apart.
        for (unsigned i = 0; i < m_in.fmt->nb_streams; ++i) {
            if (static_cast<int>(i) != m_in.audioIndex)
                m_in.fmt->streams[i]->discard = AVDISCARD_ALL;
        }
        return OpenDecoder(m_in.fmt->streams[m_in.audioIndex], &m_dec);
    }
    AVFormatContext* Format() const { return m_in.fmt.get(); }
    int Rate() const { return m_rate; } // 0 until sound has been read
    const AVStream* Stream() const { return m_in.fmt->streams[m_in.audioIndex]; }

    // Up to `seconds` of sound from where the demuxer stands, leaving out
    // what comes before targetTs (the stream's time base; AV_NOPTS_VALUE:
    // nothing). False on a read fault or when the sound cannot be converted.
    bool Read(std::int64_t targetTs, double seconds, std::vector<std::vector<float>>* out)
    {
        const auto samples = [&] { return m_rate > 0 ? static_cast<std::int64_t>(seconds * m_rate) : INT64_MAX; };
        out->assign(static_cast<std::size_t>(m_layout.nb_channels), {});
        avcodec_flush_buffers(m_dec.get());
        m_swr.reset(); // the sound before a seek is not this stretch's
        PacketPtr pkt(av_packet_alloc());
        FramePtr f(av_frame_alloc());
        if (!pkt || !f)
            return false;
        bool ended = false;
        for (int packets = 0; packets < kPacketsPerStretch && Count(*out) < samples();) {
            if (!ended) {
                if (av_read_frame(m_in.fmt.get(), pkt.get()) < 0) {
                    if (m_in.file->Fault())
                        return false;
                    ended = true;
                    avcodec_send_packet(m_dec.get(), nullptr);
                } else {
                    if (pkt->stream_index == m_in.audioIndex) {
                        ++packets;
                        avcodec_send_packet(m_dec.get(), pkt.get()); // a damaged packet is only skipped
                    }
                    av_packet_unref(pkt.get());
                }
            }
            while (avcodec_receive_frame(m_dec.get(), f.get()) >= 0) {
                const std::int64_t pts = f->best_effort_timestamp;
                const bool early = targetTs != AV_NOPTS_VALUE && pts != AV_NOPTS_VALUE && pts < targetTs;
                const bool ok = early || Convert(f.get(), out);
                av_frame_unref(f.get());
                if (!ok)
                    return false;
            }
            if (ended)
                break;
        }
        for (auto& plane : *out)
            plane.resize(static_cast<std::size_t>(std::min<std::int64_t>(Count(*out), samples())));
        return true;
    }

private:
    static std::int64_t Count(const std::vector<std::vector<float>>& planes)
    {
        return planes.empty() ? 0 : static_cast<std::int64_t>(planes[0].size());
    }

    bool Convert(AVFrame* f, std::vector<std::vector<float>>* out)
    {
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels <= 0) {
            const int channels = f->ch_layout.nb_channels > 0 ? f->ch_layout.nb_channels : 2;
            av_channel_layout_uninit(&f->ch_layout);
            av_channel_layout_default(&f->ch_layout, channels);
        }
        if (!m_swr || m_inFormat != f->format || m_inRate != f->sample_rate ||
            av_channel_layout_compare(&m_inLayout, &f->ch_layout) != 0) {
            if (m_rate <= 0)
                m_rate = f->sample_rate;
            SwrContext* s = nullptr;
            if (swr_alloc_set_opts2(&s, &m_layout, AV_SAMPLE_FMT_FLTP, m_rate, &f->ch_layout,
                                    static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) < 0) {
                swr_free(&s);
                return false;
            }
            m_swr.reset(s);
            std::vector<double> matrix;
            if (av_channel_layout_compare(&f->ch_layout, &m_layout) != 0 &&
                DownmixMatrix(f->ch_layout, m_layout, m_speech, &matrix))
                swr_set_matrix(s, matrix.data(), f->ch_layout.nb_channels);
            if (swr_init(s) < 0)
                return false;
            m_inFormat = f->format;
            m_inRate = f->sample_rate;
            av_channel_layout_uninit(&m_inLayout);
            av_channel_layout_copy(&m_inLayout, &f->ch_layout);
        }
        const int room = swr_get_out_samples(m_swr.get(), f->nb_samples);
        if (room <= 0)
            return true;
        const std::size_t at = out->front().size();
        std::vector<std::uint8_t*> planes;
        for (auto& plane : *out) {
            plane.resize(at + static_cast<std::size_t>(room));
            planes.push_back(reinterpret_cast<std::uint8_t*>(plane.data() + at));
        }
        const int n = swr_convert(m_swr.get(), planes.data(), room, const_cast<const std::uint8_t**>(f->extended_data),
                                  f->nb_samples);
        for (auto& plane : *out)
            plane.resize(at + static_cast<std::size_t>(std::max(n, 0)));
        return n >= 0;
    }

    Input m_in;
    CodecPtr m_dec;
    std::unique_ptr<SwrContext, SwrFree> m_swr;
    AVChannelLayout m_layout{}, m_inLayout{};
    int m_inFormat = -1, m_inRate = 0;
    int m_rate = 0; // the first frame's, kept for every stretch
    const bool m_speech;
};

// The loudness of the stretches after the shaping the plan asks for (none:
// as they are).
LoudnessMeter Measure(const SoundStretches& stretches, int rate, const SoundPlan* plan)
{
    const int channels = static_cast<int>(stretches.front().size());
    LoudnessMeter meter(rate, channels);
    std::vector<std::vector<float>> copy;
    std::vector<float*> planes(static_cast<std::size_t>(channels));
    for (const auto& stretch : stretches) {
        if (stretch.empty() || stretch[0].empty())
            continue;
        const int n = static_cast<int>(stretch[0].size());
        if (!plan) {
            std::vector<const float*> in;
            for (const auto& plane : stretch)
                in.push_back(plane.data());
            meter.Add(in.data(), n);
            meter.Break();
            continue;
        }
        SoundShaper shaper(rate, channels, *plan);
        copy = stretch;
        for (auto& plane : copy)
            plane.resize(plane.size() + static_cast<std::size_t>(shaper.Latency()));
        for (int c = 0; c < channels; ++c)
            planes[c] = copy[c].data();
        int got = shaper.Process(planes.data(), n);
        for (int c = 0; c < channels; ++c)
            planes[c] = copy[c].data() + got;
        got += shaper.Flush(planes.data(), shaper.Latency());
        for (int c = 0; c < channels; ++c)
            planes[c] = copy[c].data();
        meter.Add(planes.data(), got);
        meter.Break();
    }
    return meter;
}

} // namespace

SoundPlan PlanForStretches(const SoundStretches& stretches, int rate, bool speech)
{
    SoundPlan plan;
    plan.speech = speech;
    if (rate <= 0 || stretches.empty() || stretches.front().empty())
        return plan;
    // Where most of the sound sits first: a burst that one stretch happens
    // to catch would weigh far more in a few stretches than in the source.
    const double typical = Measure(stretches, rate, nullptr).Typical();
    if (typical <= LoudnessMeter::kSilent)
        return plan;
    plan.gainDb = std::clamp(kTargetLufs - typical, -kMaxGainDb, kMaxGainDb);
    // Then the loudness as it will be, through the compressor and the
    // limiter that take the burst down, brought to the target by the gain
    // (with speech, the gain after the compressor: the one before it sets
    // what the compressor works on).
    for (int i = 0; i < kRefinements; ++i) {
        const double shaped = Measure(stretches, rate, &plan).Integrated();
        if (shaped <= LoudnessMeter::kSilent)
            break;
        const double off = kTargetLufs - shaped;
        double& gain = speech ? plan.makeupDb : plan.gainDb;
        gain = std::clamp(gain + off, -kMaxGainDb, kMaxGainDb);
        if (std::fabs(off) < kCloseEnoughLu)
            break;
    }
    return plan;
}

SoundPlan PlanSound(const JobConfig& cfg, std::int64_t durationUs, const std::atomic<bool>& stop)
{
    const EngineProfile& p = cfg.profile;
    SoundPlan plan;
    plan.speech = cfg.speech;
    if (!p.HasAudio())
        return plan;
    StretchReader reader(p.channels, cfg.speech);
    if (Failed(reader.Open(cfg)))
        return plan;
    AVFormatContext* fmt = reader.Format();
    const AVStream* as = reader.Stream();
    const double seconds = durationUs > 0 ? durationUs / 1e6 : (fmt->duration > 0 ? fmt->duration / 1e6 : 0);
    SoundStretches stretches;
    if (seconds <= 0 || seconds <= kWholeBelow) {
        // Unknown length or short: from the start, as much as the shortest
        // stretches would hold.
        stretches.emplace_back();
        if (!reader.Read(AV_NOPTS_VALUE, kWholeBelow, &stretches.back()))
            return plan;
        return PlanForStretches(stretches, reader.Rate(), cfg.speech);
    }
    const double stretchSeconds = std::clamp(seconds / (8 * kStretches), kShortestStretch, kLongestStretch);
    // A program stream's clock may jump or restart (joined title files):
    // its points are taken by bytes, other files' by time.
    const std::int64_t bytes = avio_size(fmt->pb);
    const bool byBytes = ((fmt->iformat->flags & AVFMT_TS_DISCONT) || fmt->duration <= 0) &&
                         !(fmt->iformat->flags & AVFMT_NO_BYTE_SEEK) && bytes > 0;
    const std::int64_t start = fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time : 0;
    for (int i = 0; i < kStretches && !stop; ++i) {
        std::int64_t target = AV_NOPTS_VALUE;
        int sought;
        if (byBytes) {
            sought = avformat_seek_file(fmt, -1, INT64_MIN, bytes * (2 * i + 1) / (2 * kStretches), INT64_MAX,
                                        AVSEEK_FLAG_BYTE);
        } else {
            const std::int64_t us = start + static_cast<std::int64_t>(seconds * 1e6) * (2 * i + 1) / (2 * kStretches);
            target = av_rescale_q(us, AV_TIME_BASE_Q, as->time_base);
            sought = avformat_seek_file(fmt, -1, INT64_MIN, us, us, 0);
        }
        if (sought < 0)
            continue;
        stretches.emplace_back();
        if (!reader.Read(target, stretchSeconds, &stretches.back()))
            return plan;
    }
    if (stop || reader.Rate() <= 0)
        return plan;
    return PlanForStretches(stretches, reader.Rate(), cfg.speech);
}

} // namespace mce::ff

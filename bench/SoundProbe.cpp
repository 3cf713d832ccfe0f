// sound-probe: what the engine's sound for a small speaker costs on one
// source, in processor seconds of the thread that does it: measuring the
// loudness on stretches across the source before a conversion, and shaping
// every sample (gain, compressor with speech, true-peak limiter) during it.
// Decoding and resampling, which every conversion did before, are left out.
//
//   sound-probe --source FILE --profile FILE.prx [--speech]
//
// Prints {"media_s": S, "plan_cpu_s": S, "shape_cpu_s": S, "gain_db": G,
// "makeup_db": M} and exits 0; 1 when the source's sound cannot be read.
#include <time.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EngineProfile.h"
#include "FfSoundPlan.h"
#include "FfSource.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

using namespace mce;
using namespace mce::ff;

namespace {

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

int Usage()
{
    std::fprintf(stderr, "usage: sound-probe --source FILE --profile FILE.prx [--speech]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    JobConfig cfg;
    std::string profilePath;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--speech")
            cfg.speech = true;
        else if (a == "--source" && i + 1 < argc)
            cfg.videoPath = argv[++i];
        else if (a == "--profile" && i + 1 < argc)
            profilePath = argv[++i];
        else
            return Usage();
    }
    if (cfg.videoPath.empty() || profilePath.empty())
        return Usage();
    std::ifstream file(profilePath);
    std::stringstream text;
    text << file.rdbuf();
    if (Failed(ParseEngineProfile(text.str(), &cfg.profile)) || !cfg.profile.HasAudio())
        return Usage();
    const EngineProfile& p = cfg.profile;

    Input in;
    if (Failed(Source::OpenInput(cfg.videoPath, &in)) || in.audioIndex < 0)
        return 1;
    const std::int64_t durationUs = in.fmt->duration > 0 ? in.fmt->duration : 0;
    const std::atomic<bool> stop{false};
    const double t0 = ThreadCpuSeconds();
    const SoundPlan plan = PlanSound(cfg, durationUs, stop);
    const double planCpu = ThreadCpuSeconds() - t0;

    // The whole sound as the audio stage gets it: decoded and downmixed to
    // the profile's format; only the shaping is timed.
    CodecPtr dec;
    if (Failed(OpenDecoder(in.fmt->streams[in.audioIndex], &dec)))
        return 1;
    AVChannelLayout out{};
    av_channel_layout_default(&out, p.channels);
    std::unique_ptr<SwrContext, SwrFree> swr;
    SoundShaper shaper(p.sampleRate, p.channels, plan);
    PacketPtr pkt(av_packet_alloc());
    FramePtr f(av_frame_alloc());
    std::vector<std::vector<float>> planes(static_cast<std::size_t>(p.channels));
    std::vector<float*> data(planes.size());
    double shapeCpu = 0;
    std::int64_t samples = 0;
    bool ended = false;
    while (!ended) {
        if (av_read_frame(in.fmt.get(), pkt.get()) < 0) {
            ended = true;
            avcodec_send_packet(dec.get(), nullptr);
        } else {
            if (pkt->stream_index == in.audioIndex)
                avcodec_send_packet(dec.get(), pkt.get());
            av_packet_unref(pkt.get());
        }
        while (avcodec_receive_frame(dec.get(), f.get()) >= 0) {
            if (!swr) {
                SwrContext* s = nullptr;
                std::vector<double> matrix;
                if (swr_alloc_set_opts2(&s, &out, AV_SAMPLE_FMT_FLTP, p.sampleRate, &f->ch_layout,
                                        static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) < 0)
                    return 1;
                swr.reset(s);
                if (av_channel_layout_compare(&f->ch_layout, &out) != 0 &&
                    DownmixMatrix(f->ch_layout, out, cfg.speech, &matrix))
                    swr_set_matrix(s, matrix.data(), f->ch_layout.nb_channels);
                if (swr_init(s) < 0)
                    return 1;
            }
            const int room = swr_get_out_samples(swr.get(), f->nb_samples) + shaper.Latency();
            for (std::size_t c = 0; c < planes.size(); ++c) {
                planes[c].resize(static_cast<std::size_t>(room));
                data[c] = planes[c].data();
            }
            const int n = swr_convert(swr.get(), reinterpret_cast<std::uint8_t**>(data.data()), room,
                                      const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples);
            av_frame_unref(f.get());
            if (n <= 0)
                continue;
            const double t = ThreadCpuSeconds();
            samples += shaper.Process(data.data(), n);
            shapeCpu += ThreadCpuSeconds() - t;
        }
    }
    const double t = ThreadCpuSeconds();
    samples += shaper.Flush(data.data(), shaper.Latency());
    shapeCpu += ThreadCpuSeconds() - t;
    av_channel_layout_uninit(&out);
    std::printf("{\"media_s\": %.3f, \"plan_cpu_s\": %.4f, \"shape_cpu_s\": %.4f, \"gain_db\": %.2f, "
                "\"makeup_db\": %.2f}\n",
                static_cast<double>(samples) / p.sampleRate, planCpu, shapeCpu, plan.gainDb, plan.makeupDb);
    return 0;
}

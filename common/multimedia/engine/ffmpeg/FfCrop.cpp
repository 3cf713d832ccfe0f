#include "FfCrop.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "FfFilter.h"
#include "FfSource.h"

namespace mce::ff {
namespace {

constexpr int kSamples = 10;     // pictures looked at, spread over the source
constexpr int kUsableNeeded = 3; // fewer judged pictures propose nothing
constexpr int kDarkBelow = 32;   // a border line's mean luma is below this
constexpr int kFlatWithin = 16;  // and none of its pixels is further from it
constexpr int kBlack = 16;       // limited range: nothing is darker than black
// Pictures decoded on from the key picture before a point to reach it: ten
// seconds of key picture interval (an encoder's default) at 60 a second.
constexpr int kPacketsPerSample = 600;

// A border line is dark and flat: a dark scene has detail somewhere along it.
template <class Pixel> bool IsBorderLine(int length, Pixel pixel)
{
    if (length <= 0)
        return false;
    long sum = 0;
    for (int i = 0; i < length; ++i)
        sum += std::max<int>(kBlack, pixel(i));
    if (sum >= static_cast<long>(kDarkBelow) * length)
        return false;
    const int mean = static_cast<int>(sum / length);
    for (int i = 0; i < length; ++i) {
        if (std::abs(std::max<int>(kBlack, pixel(i)) - mean) > kFlatWithin)
            return false;
    }
    return true;
}

// The border on one side: lines from the edge inward that are border, -1
// when they reach a quarter of the picture. The outer 1% is not looked at:
// an analogue capture's edge lines are noise, and they go with the border.
template <class Line> int SideBorder(int lines, Line isBorder)
{
    const int quarter = lines / 4;
    int i = lines / 100;
    while (i < lines && isBorder(i)) {
        if (++i >= quarter)
            return -1;
    }
    return i == lines / 100 ? 0 : i;
}

// Decodes on through the video to the pictures at the sample points. A
// point is reached from the key picture before it, decoding every picture
// between: with key pictures seconds apart, the picture just after a key
// picture stands for every point up to the next one.
class PictureReader {
public:
    PictureReader(Input& in, AVCodecContext* dec) : m_in(in), m_dec(dec) {}

    bool Allocate()
    {
        m_pkt.reset(av_packet_alloc());
        m_frame.reset(av_frame_alloc());
        m_best.reset(av_frame_alloc());
        return m_pkt && m_frame && m_best;
    }

    // After a seek: what the decoder holds belongs to another place.
    void Restart()
    {
        avcodec_flush_buffers(m_dec);
        m_keySeen = m_ended = false;
        m_lastPts = AV_NOPTS_VALUE;
    }

    // Whether decoding on reaches target (in the stream's time base) at
    // least as soon as a seek would: the key picture before it, as the
    // index knows it, is behind the last picture decoded.
    bool CanReach(std::int64_t target) const
    {
        if (m_ended || m_lastPts == AV_NOPTS_VALUE || target == AV_NOPTS_VALUE || target <= m_lastPts)
            return false;
        AVStream* vs = m_in.fmt->streams[m_in.videoIndex];
        const int key = av_index_search_timestamp(vs, target, AVSEEK_FLAG_BACKWARD);
        return key >= 0 && avformat_index_get_entry(vs, key)->timestamp <= m_lastPts;
    }

    // The first whole picture at or after target (with no target, the first
    // whole one). Past kPacketsPerSample packets, or at the stream's end,
    // the last whole picture decoded: the nearest the point can be reached.
    FramePtr Next(std::int64_t target, Result* failure)
    {
        av_frame_unref(m_best.get());
        bool have = false;
        for (int packets = 0; packets < kPacketsPerSample;) {
            if (!m_ended) {
                if (av_read_frame(m_in.fmt.get(), m_pkt.get()) < 0) {
                    // The demuxer calls a failed read an end; it is not one.
                    if (m_in.file->Fault()) {
                        *failure = rc::ReadFault;
                        return nullptr;
                    }
                    m_ended = true;
                    avcodec_send_packet(m_dec, nullptr);
                } else {
                    if (m_pkt->stream_index == m_in.videoIndex) {
                        ++packets;
                        avcodec_send_packet(m_dec, m_pkt.get()); // a damaged packet is only skipped
                    }
                    av_packet_unref(m_pkt.get());
                }
            }
            while (avcodec_receive_frame(m_dec, m_frame.get()) >= 0) {
                m_keySeen = m_keySeen || m_frame->key_frame;
                if (!m_keySeen || (m_frame->flags & AV_FRAME_FLAG_CORRUPT)) {
                    av_frame_unref(m_frame.get());
                    continue;
                }
                const std::int64_t pts = m_frame->best_effort_timestamp;
                if (pts != AV_NOPTS_VALUE)
                    m_lastPts = pts;
                av_frame_unref(m_best.get());
                av_frame_move_ref(m_best.get(), m_frame.get());
                have = true;
                if (target == AV_NOPTS_VALUE || pts == AV_NOPTS_VALUE || pts >= target)
                    return Take();
            }
            if (m_ended)
                break;
        }
        return have ? Take() : nullptr;
    }

private:
    FramePtr Take()
    {
        FramePtr f(av_frame_alloc());
        if (f)
            av_frame_move_ref(f.get(), m_best.get());
        return f;
    }

    Input& m_in;
    AVCodecContext* m_dec;
    PacketPtr m_pkt;
    FramePtr m_frame, m_best;
    bool m_keySeen = false, m_ended = false;
    std::int64_t m_lastPts = AV_NOPTS_VALUE;
};

} // namespace

bool BordersOfPicture(const LumaPlane& p, CropMargins* m)
{
    const auto at = [&p](int x, int y) { return p.data[static_cast<std::ptrdiff_t>(y) * p.linesize + x]; };
    const int top = SideBorder(p.height, [&](int i) { return IsBorderLine(p.width, [&](int x) { return at(x, i); }); });
    const int bottom = SideBorder(
        p.height, [&](int i) { return IsBorderLine(p.width, [&](int x) { return at(x, p.height - 1 - i); }); });
    const int left =
        SideBorder(p.width, [&](int i) { return IsBorderLine(p.height, [&](int y) { return at(i, y); }); });
    const int right = SideBorder(
        p.width, [&](int i) { return IsBorderLine(p.height, [&](int y) { return at(p.width - 1 - i, y); }); });
    if (top < 0 || bottom < 0 || left < 0 || right < 0)
        return false;
    *m = {left, top, right, bottom};
    return true;
}

Result DetectCrop(const std::string& path, CropMargins* margins)
{
    if (!margins)
        return rc::InvalidArg;
    *margins = {};
    Input in;
    if (Result r = Source::OpenInput(path, &in); Failed(r))
        return r;
    if (in.videoIndex < 0)
        return rc::SourceNotWorking;
    AVFormatContext* fmt = in.fmt.get();
    AVStream* vs = fmt->streams[in.videoIndex];
    CodecPtr dec;
    if (Result r = OpenDecoder(vs, &dec); Failed(r))
        return r;
    // Only pictures others are built from are needed on the way to a point,
    // and any one at or after it will do: half the decoding of H.264.
    dec->skip_frame = AVDISCARD_NONREF;
    // Borders are those of the picture as it is shown, in the pixels the
    // margins count: turned upright, luma only.
    const SourcePicture pic = PictureOf(vs);
    const std::string upright = pic.orientation.empty() ? "format=gray" : pic.orientation + ",format=gray";

    // A program stream's clock may jump or restart (joined title files):
    // its points are taken by bytes, other files' by time.
    const std::int64_t bytes = avio_size(fmt->pb);
    const bool byBytes = ((fmt->iformat->flags & AVFMT_TS_DISCONT) || fmt->duration <= 0) &&
                         !(fmt->iformat->flags & AVFMT_NO_BYTE_SEEK) && bytes > 0;
    const std::int64_t start = fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time : 0;
    if (!byBytes && fmt->duration <= 0)
        return rc::SourceNotWorking;

    FilterChain chain;
    FramePtr gray(av_frame_alloc());
    if (!gray)
        return rc::OutOfMemory;
    PictureReader reader(in, dec.get());
    if (!reader.Allocate())
        return rc::OutOfMemory;
    std::vector<CropMargins> found;
    std::vector<std::int64_t> seen;
    for (int i = 0; i < kSamples; ++i) {
        std::int64_t target = AV_NOPTS_VALUE;
        if (byBytes) {
            if (avformat_seek_file(fmt, -1, INT64_MIN, bytes * (i + 1) / (kSamples + 1), INT64_MAX, AVSEEK_FLAG_BYTE) <
                0)
                continue;
            reader.Restart();
        } else {
            const std::int64_t us = start + fmt->duration * (i + 1) / (kSamples + 1);
            target = av_rescale_q(us, AV_TIME_BASE_Q, vs->time_base);
            // A short source, or one with key pictures far apart, is read
            // on rather than sought again.
            if (!reader.CanReach(target)) {
                if (avformat_seek_file(fmt, -1, INT64_MIN, us, us, 0) < 0)
                    continue;
                reader.Restart();
            }
        }
        Result failure = rc::Ok;
        FramePtr f = reader.Next(target, &failure);
        if (Failed(failure))
            return failure;
        if (!f)
            continue;
        // Points that could only be reached as far as the same picture
        // give it once.
        const std::int64_t pts = f->best_effort_timestamp;
        if (pts != AV_NOPTS_VALUE && std::find(seen.begin(), seen.end(), pts) != seen.end())
            continue;
        seen.push_back(pts);
        if ((!chain.IsOpen() || !chain.Fits(f.get())) && chain.Open(f.get(), vs->time_base, upright) < 0)
            return rc::SourceNotWorking;
        if (chain.Send(f.get()) < 0 || chain.Receive(gray.get()) < 0)
            return rc::SourceNotWorking;
        CropMargins m;
        if (BordersOfPicture({gray->data[0], gray->linesize[0], gray->width, gray->height}, &m))
            found.push_back(m);
        av_frame_unref(gray.get());
    }
    // Too few pictures to judge (a source all black or fading, or one
    // whose pictures cannot be reached) tells nothing either way.
    if (found.size() < kUsableNeeded)
        return rc::False;
    // Each side keeps what any picture shows there: a dark scene or a
    // wider shot in one picture must not be cut. Even numbers, rounded so
    // that picture is kept.
    CropMargins m = found.front();
    for (const CropMargins& f : found) {
        m.left = std::min(m.left, f.left);
        m.top = std::min(m.top, f.top);
        m.right = std::min(m.right, f.right);
        m.bottom = std::min(m.bottom, f.bottom);
    }
    *margins = {m.left & ~1, m.top & ~1, m.right & ~1, m.bottom & ~1};
    return rc::Ok;
}

} // namespace mce::ff

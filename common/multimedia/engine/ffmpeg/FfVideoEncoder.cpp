// The picture encoder: WMV2 at the profile's rate, with the first pass's
// log kept for the second.
#include <algorithm>

#include "FfVideo.h"

namespace mce::ff {

Result VideoEncoder::Open(const EngineProfile& p, AVRational outRate, int pass, std::string* passLog)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMV2);
    m_ctx.reset(avcodec_alloc_context3(codec));
    if (!m_ctx)
        return rc::OutOfMemory;
    m_passLog = pass == 1 ? passLog : nullptr;
    AVCodecContext* v = m_ctx.get();
    v->width = p.width;
    v->height = p.height;
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    v->time_base = av_inv_q(outRate);
    v->framerate = outRate;
    v->sample_aspect_ratio = {1, 1};
    v->bit_rate = p.videoBitrate;
    v->rc_max_rate = p.videoMaxBitrate;
    // The buffer must hold one frame's worth even at a very low rate.
    v->rc_buffer_size =
        std::max<int>(p.videoBuffer, static_cast<int>(av_rescale(p.videoBitrate, outRate.den, outRate.num)) + 1);
    v->gop_size = std::max(1, static_cast<int>(av_rescale(p.keyframeInterval, outRate.num, outRate.den)));
    v->max_b_frames = 0;
    v->qmin = 2 + (100 - p.quality) / 10;
    v->qmax = 31;
    v->thread_count = 1;
    v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (pass == 1)
        v->flags |= AV_CODEC_FLAG_PASS1;
    if (pass == 2) {
        v->flags |= AV_CODEC_FLAG_PASS2;
        v->stats_in = passLog->data();
    }
    // The profile's settings were checked when it was read: an encoder that
    // still will not open is one the system cannot use.
    if (avcodec_open2(v, codec, nullptr) < 0)
        return rc::CodecNotFound;
    return rc::Ok;
}

bool VideoEncoder::Receive(PassLink& ps)
{
    for (;;) {
        PacketPtr p = ps.packetPool.Get();
        if (!p) {
            ps.Fail(rc::OutOfMemory);
            return false;
        }
        const int r = avcodec_receive_packet(m_ctx.get(), p.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
            ps.packetPool.Put(std::move(p));
            return true;
        }
        if (r < 0) {
            ps.Fail(rc::Fail);
            return false;
        }
        if (m_passLog && m_ctx->stats_out)
            *m_passLog += m_ctx->stats_out;
        MuxItem item;
        item.kind = MuxItem::Video;
        item.packet = std::move(p);
        if (!ps.toMux.Push(std::move(item)))
            return false;
    }
}

void VideoEncoder::Run(PassLink& ps)
{
    FramePtr f;
    while (ps.pictures.Pop(&f)) {
        ps.gate.Wait();
        const int r = avcodec_send_frame(m_ctx.get(), f.get());
        ps.picturePool.Put(std::move(f));
        if (r < 0) {
            ps.Fail(rc::Fail);
            break;
        }
        if (!Receive(ps))
            break;
    }
    if (!ps.aborted && avcodec_send_frame(m_ctx.get(), nullptr) >= 0)
        Receive(ps);
    ps.Push(MuxItem::VideoEnd);
}

} // namespace mce::ff

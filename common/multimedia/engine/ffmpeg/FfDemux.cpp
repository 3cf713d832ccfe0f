// The decode thread's loop: packets read (a program stream's through its
// joins), handed to the decoders, and the decoded frames to the scale thread.
#include <algorithm>

#include "FfSource.h"

namespace mce::ff {

bool Source::SendToDecoder(PassLink& ps, AVCodecContext* dec, const AVPacket* pkt, bool audio, bool resync)
{
    if (resync)
        m_resyncPending = true;
    const int r = avcodec_send_packet(dec, pkt);
    if (r == AVERROR(ENOMEM)) {
        ps.Fail(rc::OutOfMemory);
        return false;
    }
    // A damaged packet is skipped, as players do; the frames around it go on.
    for (;;) {
        FramePtr f = ps.rawPool.Get();
        if (!f) {
            ps.Fail(rc::OutOfMemory);
            return false;
        }
        const int rr = avcodec_receive_frame(dec, f.get());
        if (rr < 0) {
            ps.rawPool.Put(std::move(f));
            return true;
        }
        ps.gate.Wait();
        const bool first = audio && m_resyncPending;
        if (audio)
            m_resyncPending = false;
        if (!ps.decoded.Push({std::move(f), audio, first}))
            return false;
    }
}

// Tells the decoder whether it may leave out the picture of this packet;
// true when the packet need not go to the decoder at all.
bool Source::LeaveOut(const AVPacket* pkt, const AVStream* st)
{
    bool dropped = false;
    if (pkt->pts != AV_NOPTS_VALUE) {
        const std::int64_t us = av_rescale_q(pkt->pts, st->time_base, AV_TIME_BASE_Q) - m_timing.startUs;
        dropped = m_forecast.Dropped(us);
        // A reference picture is decoded whatever the decoder is told, but
        // only a picture sure to reach the scale stage may fill a slot.
        if (!dropped)
            m_forecast.Sent(us);
    }
    if (dropped && m_intraOnly)
        return true;
    m_vdec->skip_frame = dropped ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    return false;
}

// The next packet of an input; a program stream's through its joins.
int Source::ReadPacket(Input* in, PacketPtr* pkt, bool* resync)
{
    *resync = false;
    if (in != &m_videoIn || !m_joiner)
        return av_read_frame(in->fmt.get(), pkt->get());
    for (;;) {
        if (PacketPtr p = m_joiner->Pop(resync)) {
            av_packet_move_ref(pkt->get(), p.get());
            return 0;
        }
        if (m_joinEnded)
            return AVERROR_EOF;
        PacketPtr p(av_packet_alloc());
        if (!p)
            return AVERROR(ENOMEM);
        if (const int r = av_read_frame(in->fmt.get(), p.get()); r < 0) {
            if (in->file->Fault())
                return r;
            m_joiner->End(); // what it holds still goes out
            m_joinEnded = true;
            continue;
        }
        const int cell = in->file->CellAt(p->pos);
        p->time_base = in->fmt->streams[p->stream_index]->time_base;
        m_joiner->Push(std::move(p), cell);
    }
}

void Source::DemuxDecode(PassLink& ps, bool wantVideo, bool wantAudio)
{
    PacketPtr pkt(av_packet_alloc());
    wantAudio = wantAudio && m_audioIn;
    m_joiner.reset();
    m_joinEnded = false;
    m_resyncPending = false;
    // Stop does not wait for a read stuck in a drive.
    for (Input* in : {&m_videoIn, &m_audioInOwn}) {
        if (in->file)
            in->file->WatchAbort(&ps.aborted);
    }
    if (m_timing.clockMayJump) {
        const AVStream* vs = m_videoIn.fmt->streams[m_videoIn.videoIndex];
        AVRational rate = vs->avg_frame_rate.num > 0 ? vs->avg_frame_rate : vs->r_frame_rate;
        const std::int64_t frameUs = rate.num > 0 && rate.den > 0 ? av_rescale(AV_TIME_BASE, rate.den, rate.num) : 0;
        const int audioIndex = wantAudio && m_audioIn == &m_videoIn ? m_videoIn.audioIndex : -1;
        const AVRational audioTb = audioIndex >= 0 ? m_videoIn.fmt->streams[audioIndex]->time_base : AVRational{1, 1};
        m_joiner = std::make_unique<StreamJoiner>(m_videoIn.videoIndex, vs->time_base, audioIndex, audioTb, frameUs,
                                                  vs->codecpar->video_delay);
    }
    Input* inputs[2] = {&m_videoIn, (wantAudio && m_audioIn != &m_videoIn) ? m_audioIn : nullptr};
    while (pkt && !ps.aborted) {
        ps.gate.Wait();
        Input* in = nullptr;
        for (Input* candidate : inputs) {
            if (candidate && !candidate->done && (!in || candidate->lastUs < in->lastUs))
                in = candidate;
        }
        if (!in)
            break;
        bool resync = false;
        if (ReadPacket(in, &pkt, &resync) < 0) {
            // The demuxer calls a failed read an end; it is not one.
            if (in->file->Fault()) {
                ps.Fail(in->file->FaultResult());
                break;
            }
            in->done = true;
            continue;
        }
        const AVStream* st = in->fmt->streams[pkt->stream_index];
        if (pkt->dts != AV_NOPTS_VALUE)
            in->lastUs = av_rescale_q(pkt->dts, st->time_base, AV_TIME_BASE_Q);
        bool ok = true;
        if (in == &m_videoIn && pkt->stream_index == in->videoIndex && wantVideo) {
            if (!LeaveOut(pkt.get(), st))
                ok = SendToDecoder(ps, m_vdec.get(), pkt.get(), false);
        } else if (in == &m_videoIn && m_subtitles.Takes(st) && wantVideo) {
            m_subtitles.Decode(pkt.get(), st);
        } else if (wantAudio && in == m_audioIn && pkt->stream_index == in->audioIndex)
            ok = SendToDecoder(ps, m_adec.get(), pkt.get(), true, resync);
        av_packet_unref(pkt.get());
        if (!ok)
            break;
    }
    if (!ps.aborted) {
        if (wantVideo)
            SendToDecoder(ps, m_vdec.get(), nullptr, false);
        if (wantAudio)
            SendToDecoder(ps, m_adec.get(), nullptr, true);
    }
    for (Input* in : {&m_videoIn, &m_audioInOwn}) {
        if (in->file)
            in->file->WatchAbort(nullptr);
    }
    ps.decoded.Finish();
}

} // namespace mce::ff

#include "FfJoin.h"

#include <algorithm>

namespace mce::ff {
namespace {

// A stream's decoding stamps only go forward, by a picture or a sound frame
// at a time: a step back, or a step ahead no stream takes between two of
// its packets, is its clock restarting or jumping.
constexpr std::int64_t kBackUs = 100'000;
constexpr std::int64_t kAheadUs = 500'000;
// Packets after a join wait until both streams have shown where they go on
// (a DVD cell's first unit is far smaller); past this the join is decided
// with what was seen.
constexpr std::size_t kMaxHeld = 2000;
constexpr int kMaxGatherPictures = 50;
// Sound ahead of the picture so far waits to learn whether the picture
// reaches it; more than this and the picture is missing there, not late.
constexpr std::size_t kMaxTail = 256;

} // namespace

StreamJoiner::StreamJoiner(int videoIndex, AVRational videoTb, int audioIndex, AVRational audioTb, std::int64_t frameUs,
                           int reorder)
    : m_videoIndex(videoIndex), m_audioIndex(audioIndex), m_videoTb(videoTb), m_audioTb(audioTb),
      m_frameUs(frameUs > 0 ? frameUs : 40'000), m_reorder(std::max(reorder, 0))
{
}

StreamJoiner::Track* StreamJoiner::TrackOf(const AVPacket* pkt)
{
    if (pkt->stream_index == m_videoIndex)
        return &m_video;
    if (m_audioIndex >= 0 && pkt->stream_index == m_audioIndex)
        return &m_audio;
    return nullptr;
}

AVRational StreamJoiner::TbOf(const AVPacket* pkt) const
{
    if (pkt->stream_index == m_videoIndex)
        return m_videoTb;
    if (pkt->stream_index == m_audioIndex)
        return m_audioTb;
    return pkt->time_base;
}

std::int64_t StreamJoiner::Us(const AVPacket* pkt, std::int64_t ts) const
{
    return ts == AV_NOPTS_VALUE ? INT64_MIN : av_rescale_q(ts, TbOf(pkt), AV_TIME_BASE_Q);
}

std::int64_t StreamJoiner::DtsUs(const AVPacket* pkt) const
{
    return Us(pkt, pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts);
}

bool StreamJoiner::Fits(const Track& t, std::int64_t dtsUs)
{
    return t.last == INT64_MIN || dtsUs == INT64_MIN || (dtsUs >= t.last - kBackUs && dtsUs <= t.last + kAheadUs);
}

void StreamJoiner::Gather(bool byCell)
{
    m_gathering = true;
    m_byCell = byCell;
    m_gatherPictures = 0;
    for (Track* t : {&m_video, &m_audio}) {
        t->first = INT64_MIN;
        t->after = byCell;
        t->jumped = false;
    }
}

void StreamJoiner::Push(PacketPtr pkt, int cell)
{
    Track* t = TrackOf(pkt.get());
    if (cell != m_cell) {
        m_cell = cell;
        if (m_gathering)
            Decide();
        Gather(true);
    }
    if (!t) {
        // Other streams (subpictures drawn into the picture) go with the
        // picture: once it belongs after a join, so do they.
        if (m_gathering && m_video.after)
            m_held.push_back(std::move(pkt));
        else
            Release(std::move(pkt));
        return;
    }
    const std::int64_t dts = DtsUs(pkt.get());
    const bool fits = Fits(*t, dts);
    if (!m_gathering && !fits)
        Gather(false);
    if (!m_gathering) {
        if (dts != INT64_MIN)
            t->last = dts;
        Release(std::move(pkt));
        return;
    }
    // By a jump seen, a stream belongs after it from its own first packet
    // that does not fit; by a change of cell, from the change.
    if (!t->after && !fits)
        t->after = true;
    if (t->after && dts != INT64_MIN && t->first == INT64_MIN) {
        t->jumped = !fits;
        const std::int64_t pts = Us(pkt.get(), pkt->pts);
        t->first = pts != INT64_MIN ? pts : dts;
    }
    if (dts != INT64_MIN)
        t->last = dts;
    if (t->after)
        m_held.push_back(std::move(pkt));
    else
        Release(std::move(pkt));
    // A second or two of picture shows whether the sound's clock went on
    // with it; a join is not waited for longer.
    const bool videoSeen = m_video.first != INT64_MIN;
    const bool audioSeen = m_audioIndex < 0 || m_audio.first != INT64_MIN;
    if (t == &m_video && dts != INT64_MIN)
        ++m_gatherPictures;
    if ((videoSeen && audioSeen) || m_held.size() >= kMaxHeld || m_gatherPictures > kMaxGatherPictures)
        Decide();
}

// Whether the packets after the change or the jump start a new stretch:
// only where the picture's clock did not run on. Sound alone may pause.
void StreamJoiner::Decide()
{
    m_gathering = false;
    const bool join = m_video.jumped;
    if (join) {
        ReleaseTail(true);
        // The picture goes on where it ended; sound that starts before
        // it there is left out by the audio stage.
        const std::int64_t origin = m_video.first != INT64_MIN ? m_video.first : m_audio.first;
        const std::int64_t end = m_videoEndUs != INT64_MIN ? m_videoEndUs : m_audioEndUs;
        if (origin != INT64_MIN && end != INT64_MIN)
            m_offsetUs = end - origin;
        m_resyncNext = true;
    }
    while (!m_held.empty()) {
        PacketPtr p = std::move(m_held.front());
        m_held.pop_front();
        Release(std::move(p));
    }
}

void StreamJoiner::Release(PacketPtr pkt)
{
    const AVRational tb = TbOf(pkt.get());
    if (tb.num <= 0 || tb.den <= 0) {
        Send(std::move(pkt)); // a stream whose time base is not known passes as it is
        return;
    }
    const std::int64_t shift = av_rescale_q(m_offsetUs, AV_TIME_BASE_Q, tb);
    if (pkt->pts != AV_NOPTS_VALUE)
        pkt->pts += shift;
    if (pkt->dts != AV_NOPTS_VALUE)
        pkt->dts += shift;
    if (!TrackOf(pkt.get())) {
        Send(std::move(pkt));
        return;
    }
    const std::int64_t pts = Us(pkt.get(), pkt->pts);
    const std::int64_t dur = pkt->duration > 0 ? av_rescale_q(pkt->duration, tb, AV_TIME_BASE_Q) : 0;
    if (pkt->stream_index == m_videoIndex) {
        // A picture shows after those it is decoded before: one whose
        // presentation stamp is missing ends at least that many later.
        const std::int64_t frame = dur > 0 ? dur : m_frameUs;
        const std::int64_t dts = Us(pkt.get(), pkt->dts);
        if (pts != INT64_MIN)
            m_videoEndUs = std::max(m_videoEndUs, pts + frame);
        else if (dts != INT64_MIN)
            m_videoEndUs = std::max(m_videoEndUs, dts + frame * (1 + m_reorder));
        Send(std::move(pkt));
        ReleaseTail(false);
        return;
    }
    if (pts != INT64_MIN)
        m_audioEndUs = std::max(m_audioEndUs, pts + dur);
    if (m_videoEndUs != INT64_MIN && (!m_tail.empty() || (pts != INT64_MIN && pts >= m_videoEndUs))) {
        m_tail.push_back(std::move(pkt));
        ReleaseTail(false);
        return;
    }
    Send(std::move(pkt));
}

// Sound held back goes out as the picture reaches it; at a join, what the
// picture before it never reached is dropped.
void StreamJoiner::ReleaseTail(bool atJoin)
{
    while (!m_tail.empty()) {
        const AVPacket* p = m_tail.front().get();
        const std::int64_t pts = Us(p, p->pts);
        if (pts != INT64_MIN && pts >= m_videoEndUs && m_tail.size() <= kMaxTail) {
            if (!atJoin)
                return;
            m_tail.pop_front();
            continue;
        }
        PacketPtr front = std::move(m_tail.front());
        m_tail.pop_front();
        Send(std::move(front));
    }
}

void StreamJoiner::Send(PacketPtr pkt)
{
    bool resync = false;
    if (m_resyncNext && pkt->stream_index == m_audioIndex && pkt->pts != AV_NOPTS_VALUE) {
        resync = true;
        m_resyncNext = false;
    }
    m_out.push_back(std::move(pkt));
    m_outResync.push_back(resync);
}

void StreamJoiner::End()
{
    if (m_gathering)
        Decide();
    // The sound of the last stretch is kept whole, as it is without joins.
    m_videoEndUs = INT64_MAX;
    ReleaseTail(false);
}

PacketPtr StreamJoiner::Pop(bool* resync)
{
    if (m_out.empty())
        return nullptr;
    PacketPtr p = std::move(m_out.front());
    m_out.pop_front();
    *resync = m_outResync.front();
    m_outResync.pop_front();
    return p;
}

} // namespace mce::ff

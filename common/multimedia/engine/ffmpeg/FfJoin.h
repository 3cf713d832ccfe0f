// Joins in a program stream: where its clock restarts or jumps (clips or
// title files joined end to end, a DVD's cells), picture and sound both go
// on from where the picture before the join ended, as a player shows them.
// Each stretch keeps the timing it had between its picture and its sound;
// sound that runs past its stretch's picture is dropped at the join, and a
// gap it leaves is for the audio stage to fill with silence.
#pragma once

#include <cstdint>
#include <deque>

#include "FfPtr.h"

namespace mce::ff {

class StreamJoiner {
public:
    // The two streams that are converted (audioIndex -1 without sound), in
    // their own time bases; frameUs: a picture's length where a packet does
    // not say; reorder: how many pictures the picture's decoding runs ahead.
    StreamJoiner(int videoIndex, AVRational videoTb, int audioIndex, AVRational audioTb, std::int64_t frameUs,
                 int reorder);

    // Takes a packet read; other streams' packets are re-timed with the
    // picture by their own time_base (left as they are without one). cell: the numbered part of the source it was read
    // from (a DVD's cells, in play order); a change of cell is where a join
    // is looked for first.
    void Push(PacketPtr pkt, int cell = 0);
    // The source ended: what is held back goes out.
    void End();
    // The next packet in stream order, null while none is ready. resync: the
    // first sound packet after a join, whose time stamp the audio stage
    // places its samples at.
    PacketPtr Pop(bool* resync);

private:
    struct Track {
        std::int64_t last = INT64_MIN;  // the last decoding stamp, raw, in microseconds
        std::int64_t first = INT64_MIN; // the first stamp after the join being gathered
        bool after = false;             // its packets now belong to the stretch after the join
        bool jumped = false;            // its clock did not run on there
    };

    Track* TrackOf(const AVPacket* pkt);
    AVRational TbOf(const AVPacket* pkt) const;
    std::int64_t Us(const AVPacket* pkt, std::int64_t ts) const;
    static bool Fits(const Track& t, std::int64_t dtsUs);
    std::int64_t DtsUs(const AVPacket* pkt) const;
    void Gather(bool byCell);
    void Release(PacketPtr pkt);
    void Send(PacketPtr pkt);
    void Decide();
    void ReleaseTail(bool atJoin);

    const int m_videoIndex, m_audioIndex;
    const AVRational m_videoTb, m_audioTb;
    const std::int64_t m_frameUs;
    const int m_reorder;

    Track m_video, m_audio;
    std::int64_t m_offsetUs = 0;           // added to the raw stamps of the stretch that plays
    std::int64_t m_videoEndUs = INT64_MIN; // where its picture ends so far, as it goes out
    std::int64_t m_audioEndUs = INT64_MIN; // for a stretch without picture
    int m_cell = 0;
    bool m_gathering = false;     // a join is being looked at: packets wait
    bool m_byCell = false;        // it began at a change of cell, not at a jump seen
    int m_gatherPictures = 0;     // stamped picture packets seen since it began
    std::deque<PacketPtr> m_held; // after the join, waiting for it to be decided
    std::deque<PacketPtr> m_tail; // sound not yet known to lie within the picture
    std::deque<PacketPtr> m_out;  // ready
    bool m_resyncNext = false;    // the next sound packet out starts a stretch
    std::deque<bool> m_outResync;
};

} // namespace mce::ff

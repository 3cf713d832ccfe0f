// The engine's own reading of source files. FFmpeg's demuxers read through
// this I/O context instead of FFmpeg's file protocol, so that a read the
// system refuses (a scratched disc, a disc taken out, an I/O error) is told
// apart from the end of the file: FFmpeg's demuxers take both for an end.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Engine.h"
#include "FfPtr.h"

namespace mce::ff {

// FFmpeg's seek (AVSEEK_SIZE included) over a file descriptor whose position
// the caller keeps in pos; shared by the source and the output file.
std::int64_t SeekDescriptor(int fd, std::int64_t& pos, std::int64_t offset, int whence);

// A source's blocking reads, run on a thread of their own so that the
// thread that wants the data can stop waiting: a read stuck in a drive (a
// scratched disc can hold one for minutes) is left to end on its own and
// its data thrown away. The read function, and whatever it reads from, live
// as long as that thread does.
class DetachedReads {
public:
    using ReadFn = std::function<int(std::uint8_t* buf, int size)>;
    explicit DetachedReads(ReadFn read);
    ~DetachedReads(); // never waits for a read in progress
    DetachedReads(const DetachedReads&) = delete;
    DetachedReads& operator=(const DetachedReads&) = delete;

    // The read's result; AVERROR_EXIT once *abort (see Watch) turned true
    // while it waited, and for every read after that.
    int Read(std::uint8_t* buf, int size);
    // The flag that gives up waiting (null: none); the caller's thread only.
    void Watch(const std::atomic<bool>* abort) { m_abort = abort; }
    // True once a read was given up: the source's state is the stuck
    // read's, not to be looked at.
    bool Abandoned() const { return m_abandoned; }

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    const std::atomic<bool>* m_abort = nullptr;
    bool m_abandoned = false;
};

// Runs work on a thread of its own and waits for it to end: true once it
// has. False as soon as abort turns true while it runs: the work is then
// left to end on its own (a source opened or read on a disc whose drive
// holds the read for minutes), so it must own everything it touches.
// False without running it when abort is true already.
bool WaitDetached(std::function<void()> work, const std::atomic<bool>& abort);
// How many such works run now, given up on or not.
int DetachedWorks();

// What a demuxer reads through: one file, or a DVD title's cells.
class SourceReader {
public:
    virtual ~SourceReader() = default;
    virtual AVIOContext* Context() const = 0;
    // The errno of the first read that failed, 0 while none has.
    virtual int Fault() const = 0;
    // What a failed read means for the run.
    virtual Result FaultResult() const { return rc::ReadFault; }
    // The part of the source a byte lies in, counted in play order: a
    // DVD title's cells, whose clocks may each start afresh.
    virtual int CellAt(std::int64_t /*pos*/) const { return 0; }
    // The flag that makes a read waiting on the source give up (the pass's
    // abort); null when no pass runs. Readers whose reads cannot stick
    // (a DVD's tables read for seeking) ignore it.
    virtual void WatchAbort(const std::atomic<bool>* /*abort*/) {}
};

// Opened on the controller thread, then read by the decode thread.
class SourceFile final : public SourceReader {
public:
    ~SourceFile() override;
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    // Null when the file cannot be opened for reading.
    static std::unique_ptr<SourceFile> Open(const std::string& path);
    AVIOContext* Context() const override { return m_io.get(); }
    int Fault() const override;
    void WatchAbort(const std::atomic<bool>* abort) override { m_reads.Watch(abort); }

private:
    struct Core;
    explicit SourceFile(std::shared_ptr<Core> core);
    static int Read(void* opaque, std::uint8_t* buf, int size);
    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence);

    std::shared_ptr<Core> m_core; // shared with a read that may still run
    DetachedReads m_reads;
    std::unique_ptr<AVIOContext, IoFree> m_io;
};

// For tests: in every source file opened from now on, reads that reach
// `offset` bytes fail with EIO, as on a damaged disc; negative: no faults.
void FailSourceReadsFrom(std::int64_t offset);
// Where FailSourceReadsFrom last set the damage to begin; negative: none.
std::int64_t SourceFaultOffset();
// For tests: reads that reach `offset` bytes of a source (and begin before
// `until`, when that is not negative) wait, as a read stuck in a drive does,
// until the seam is lifted (offset negative).
void HoldSourceReadsFrom(std::int64_t offset, std::int64_t until = -1);
// How many reads wait at that seam now.
int HeldSourceReads();
// What a source's read calls before reading [pos, pos + size): waits while
// the seam holds it.
void PassReadSeam(std::int64_t pos, int size);

} // namespace mce::ff

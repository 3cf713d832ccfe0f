#include "FfRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace mce::ff {
namespace {

std::atomic<std::int64_t> g_faultFrom{-1};
std::atomic<std::int64_t> g_holdFrom{-1};
std::atomic<std::int64_t> g_holdUntil{-1};
std::atomic<int> g_held{0};
std::atomic<int> g_works{0};

// How often a waiting reader looks whether it may stop waiting.
constexpr auto kAbortPoll = std::chrono::milliseconds(50);

// The size of FFmpeg's own file protocol buffer: demuxers see the same reads.
constexpr int kReadBuffer = 32768;

} // namespace

void FailSourceReadsFrom(std::int64_t offset)
{
    g_faultFrom = offset;
}

std::int64_t SourceFaultOffset()
{
    return g_faultFrom.load();
}

void HoldSourceReadsFrom(std::int64_t offset, std::int64_t until)
{
    g_holdUntil = until;
    g_holdFrom = offset;
}

int HeldSourceReads()
{
    return g_held.load();
}

void PassReadSeam(std::int64_t pos, int size)
{
    const std::int64_t from = g_holdFrom.load(), until = g_holdUntil.load();
    if (from < 0 || pos + size <= from || (until >= 0 && pos >= until))
        return;
    ++g_held;
    while (g_holdFrom.load() >= 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    --g_held;
}

bool WaitDetached(std::function<void()> work, const std::atomic<bool>& abort)
{
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        bool done = false;
    };
    if (abort.load())
        return false; // nothing started, nothing to let go
    auto state = std::make_shared<State>();
    ++g_works;
    std::thread([state, work = std::move(work)]() mutable {
        work();
        work = nullptr; // what it holds goes before the waiter hears it ended
        --g_works;
        std::lock_guard lock(state->mutex);
        state->done = true;
        state->wake.notify_all();
    }).detach();
    std::unique_lock lock(state->mutex);
    while (!state->done) {
        if (abort.load())
            return false;
        state->wake.wait_for(lock, kAbortPoll);
    }
    return true;
}

int DetachedWorks()
{
    return g_works.load();
}

struct DetachedReads::Shared {
    explicit Shared(ReadFn fn) : read(std::move(fn)) {}
    const ReadFn read;
    std::mutex mutex;
    std::condition_variable wake;
    bool started = false;
    bool asked = false;
    bool answered = false;
    bool quit = false;
    int size = 0;
    int result = 0;
    std::vector<std::uint8_t> data;

    // The reading thread: one read at a time, until the owner goes.
    static void Serve(const std::shared_ptr<Shared>& self)
    {
        std::unique_lock lock(self->mutex);
        for (;;) {
            self->wake.wait(lock, [&] { return self->asked || self->quit; });
            if (self->quit)
                return;
            self->asked = false;
            const int size = self->size;
            if (static_cast<int>(self->data.size()) < size)
                self->data.resize(static_cast<std::size_t>(size));
            lock.unlock();
            const int r = self->read(self->data.data(), size);
            lock.lock();
            self->result = r;
            self->answered = true;
            self->wake.notify_all();
        }
    }
};

DetachedReads::DetachedReads(ReadFn read) : m_shared(std::make_shared<Shared>(std::move(read))) {}

DetachedReads::~DetachedReads()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->quit = true;
        m_shared->wake.notify_all();
    }
    // A thread that is not stuck in a read lets go at once: what it reads
    // from is then closed here, while the run still owns it, not behind the
    // run's back (a program that ends right after would lose it unclosed).
    if (!m_abandoned)
        while (m_shared.use_count() > 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int DetachedReads::Read(std::uint8_t* buf, int size)
{
    if (m_abandoned || size <= 0)
        return m_abandoned ? AVERROR_EXIT : 0;
    Shared& s = *m_shared;
    std::unique_lock lock(s.mutex);
    if (!s.started) {
        // The thread keeps what it reads from alive; it ends when this
        // object goes and its read, if any, returns.
        std::thread([shared = m_shared] { Shared::Serve(shared); }).detach();
        s.started = true;
    }
    s.size = size;
    s.answered = false;
    s.asked = true;
    s.wake.notify_all();
    while (!s.answered) {
        s.wake.wait_for(lock, kAbortPoll);
        if (!s.answered && m_abort && m_abort->load()) {
            m_abandoned = true;
            return AVERROR_EXIT;
        }
    }
    std::copy_n(s.data.begin(), s.result > 0 ? s.result : 0, buf);
    return s.result;
}

struct SourceFile::Core {
    ~Core()
    {
        if (fd >= 0)
            close(fd);
    }
    int fd = -1;
    std::int64_t pos = 0;
    std::int64_t faultFrom = -1; // see FailSourceReadsFrom
    int fault = 0;

    int Read(std::uint8_t* buf, int size)
    {
        if (faultFrom >= 0 && pos + size > faultFrom) {
            // What lies before the damage still reads.
            size = static_cast<int>(faultFrom - pos);
            if (size <= 0) {
                fault = EIO;
                return AVERROR(EIO);
            }
        }
        PassReadSeam(pos, size);
        for (;;) {
            const ssize_t n = pread(fd, buf, static_cast<std::size_t>(size), pos);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                if (!fault)
                    fault = errno;
                return AVERROR(errno);
            }
            if (n == 0)
                return AVERROR_EOF;
            pos += n;
            return static_cast<int>(n);
        }
    }
};

SourceFile::SourceFile(std::shared_ptr<Core> core)
    : m_core(core), m_reads([core](std::uint8_t* buf, int size) { return core->Read(buf, size); })
{
}

SourceFile::~SourceFile()
{
    m_io.reset();
}

int SourceFile::Fault() const
{
    return m_reads.Abandoned() ? 0 : m_core->fault;
}

std::unique_ptr<SourceFile> SourceFile::Open(const std::string& path)
{
    auto core = std::make_shared<Core>();
    core->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (core->fd < 0)
        return nullptr;
    core->faultFrom = g_faultFrom.load();
    std::unique_ptr<SourceFile> f(new SourceFile(core));
    auto* buffer = static_cast<unsigned char*>(av_malloc(kReadBuffer));
    if (!buffer)
        return nullptr;
    f->m_io.reset(avio_alloc_context(buffer, kReadBuffer, 0, f.get(), Read, nullptr, Seek));
    if (!f->m_io) {
        av_free(buffer);
        return nullptr;
    }
    return f;
}

int SourceFile::Read(void* opaque, std::uint8_t* buf, int size)
{
    return static_cast<SourceFile*>(opaque)->m_reads.Read(buf, size);
}

std::int64_t SeekDescriptor(int fd, std::int64_t& pos, std::int64_t offset, int whence)
{
    struct stat st {};
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += pos;
        break;
    case SEEK_END:
        if (fstat(fd, &st) != 0)
            return AVERROR(errno);
        offset += st.st_size;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (offset < 0)
        return AVERROR(EINVAL);
    pos = offset;
    return offset;
}

std::int64_t SourceFile::Seek(void* opaque, std::int64_t offset, int whence)
{
    auto* f = static_cast<SourceFile*>(opaque);
    if (f->m_reads.Abandoned())
        return AVERROR_EXIT;
    return SeekDescriptor(f->m_core->fd, f->m_core->pos, offset, whence);
}

} // namespace mce::ff

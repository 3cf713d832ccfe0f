#include "OffThread.h"

#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <thread>

namespace ui {

void WaitOffThread(const std::function<void()>& work)
{
    // The window's thread looks for the end now and then rather than being
    // called from the worker: nothing but the flag crosses between them, so
    // ThreadSanitizer sees every hand-over (Qt's own are hidden from it).
    constexpr int kLookEveryMs = 10;
    std::atomic<bool> done{false};
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done.load())
            loop.quit();
    });
    look.start(kLookEveryMs);
    std::thread worker([&work, &done] {
        work();
        done.store(true);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
}

} // namespace ui

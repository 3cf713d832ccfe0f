#include "OffThread.h"

#include <QEventLoop>
#include <QMetaObject>

#include <thread>

namespace ui {

void WaitOffThread(const std::function<void()>& work)
{
    QEventLoop loop;
    std::thread worker([&work, &loop] {
        work();
        // Queued: the loop may not have started yet; its quit then comes
        // first thing once it has.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
}

} // namespace ui

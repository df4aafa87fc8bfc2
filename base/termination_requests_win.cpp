// Console close, logoff and shutdown on Windows: the handler runs on a thread of the system's,
// hands the request to the UI thread and waits until the application has ended its work.
#include "base/termination_requests.h"

#ifdef Q_OS_WIN

#include <QMetaObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <windows.h>

namespace {

std::mutex g_mutex;
std::condition_variable g_done_changed;
bool g_done = false;
QPointer<TerminationRequests> g_receiver;

// Windows ends the process some seconds after a close or session-end handler returns; wait
// less than that for the queue to be written and the engines to be ended.
constexpr std::chrono::milliseconds WAIT_FOR_END{4000};

BOOL WINAPI on_console_event(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    QPointer<TerminationRequests> receiver;
    {
        std::lock_guard lock(g_mutex);
        receiver = g_receiver;
    }
    if (receiver.isNull()) {
        return FALSE;
    }
    const int number = static_cast<int>(type);
    QMetaObject::invokeMethod(
        receiver.data(), [receiver, number] {
            if (receiver) {
                Q_EMIT receiver->requested(number);
            }
        },
        Qt::QueuedConnection);
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
        return TRUE; // the application ends itself
    }
    std::unique_lock lock(g_mutex);
    g_done_changed.wait_for(lock, WAIT_FOR_END, [] { return g_done; });
    return TRUE;
}

} // namespace

struct TerminationRequests::Impl {};

TerminationRequests::TerminationRequests(QObject* parent) : QObject(parent) {
    {
        std::lock_guard lock(g_mutex);
        g_receiver = this;
        g_done = false;
    }
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

TerminationRequests::~TerminationRequests() {
    SetConsoleCtrlHandler(on_console_event, FALSE);
    std::lock_guard lock(g_mutex);
    g_receiver = nullptr;
}

void TerminationRequests::ending_done() {
    {
        std::lock_guard lock(g_mutex);
        g_done = true;
    }
    g_done_changed.notify_all();
}

#endif

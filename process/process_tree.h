#pragma once

#include <QtGlobal>

#include <chrono>
#include <mutex>
#include <set>

class QProcess;

// An engine process together with every program it starts (FFmpeg and the like): on Linux and
// other POSIX systems a process group of its own, on Windows a job object that kills its members
// when it is closed. Ending the tree ends them all, so nothing keeps running behind a stopped
// engine.
//
// On Linux a small guard process joins the engine's group as the engine starts: when the
// application goes first (however it ends: the guard watches a pipe only the application holds)
// it ends the whole group, and otherwise it ends with the engine. The engine's own parent-death
// signal would reach the engine alone, and FFmpeg would go on writing.
class ProcessTree {
public:
    // How long the guard of an application that is gone gives the group to end before it kills it.
    static constexpr std::chrono::milliseconds GUARD_GRACE{1500};

    // The trees alive right now, so that they can all be signalled at once from any thread
    // (a closing window) without waiting for the threads that run them.
    class Set {
    public:
        void add(ProcessTree* tree);
        void remove(ProcessTree* tree);
        // Asks every tree to end (SIGTERM to each group); returns at once.
        void terminate_all();
        // Ends every tree at once (SIGKILL, or the job's end on Windows).
        void kill_all();
        [[nodiscard]] int size() const;

    private:
        mutable std::mutex _mutex;
        std::set<ProcessTree*> _trees;
    };

    ProcessTree() = default;
    ~ProcessTree();
    ProcessTree(const ProcessTree&) = delete;
    ProcessTree& operator=(const ProcessTree&) = delete;

    // Before start: the child puts itself into a process group of its own with its guard,
    // and the engine keeps no descriptor but its standard input, output and error.
    static void prepare(QProcess& process);
    // After a successful start.
    void attach(QProcess& process);
    // A process started elsewhere that leads a process group of its own.
    void attach(qint64 group_leader);
    // The polite request to end (the engine may clean up); Windows has none and ends the job.
    void terminate();
    void kill();

private:
    std::mutex _mutex; // attach/close against signals sent from other threads
    qint64 _pid = 0;
#ifdef Q_OS_WIN
    void* _job = nullptr;
#endif
};

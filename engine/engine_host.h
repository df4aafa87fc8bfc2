#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The warm engine: when the engine is a Python program (a launcher script or a zipapp), one
// host process loads it and compiles its extractors once, then forks a ready copy of itself for
// each run. A cold engine spends most of a short run on that start (about a second of imports
// and pattern compiling), and the queue starts it twice per downloaded link (the analysis,
// then the download). Each run still gets its own process, argument list, working folder and
// process group; only the start is shared.
//
// The host starts on the first run asked for and serves the runs after it once it is ready;
// until then, and for any engine it cannot host (a frozen executable, the fake engine of the
// tests, Windows), runs start the engine as a process of its own. A host that dies is started
// again at most a few times. QUILLMERE_ENGINE_HOST=0 in the environment turns hosting off.
//
// Faults stay with one run: a request the host cannot serve, or a fork that fails, closes that
// run's connection before it starts, and the run starts cold. When the engine file changes, the
// old host takes no new runs and ends once its runs have ended (they are never cut short), while
// a new host serves the new ones. A host that does not start a run within START_DEADLINE is
// taken for hung: it is ended and replaced, and the run starts cold. A host that ends (idle,
// drained or dead) is collected at once, never left behind as a zombie.
class EngineHost {
public:
    // How many times a host that died is started again for the same engine.
    static constexpr int MAX_RESTARTS = 2;
    // A host without runs for this long ends, giving its memory back (about 70 MB).
    static constexpr std::chrono::seconds IDLE_LIMIT{300};
    // How long a host may take to start a run it accepted.
    static constexpr std::chrono::seconds START_DEADLINE{10};

    // One run's line to the host that took it.
    struct Connection {
        int fd = -1; // owned by the caller; -1: no host serves this run
        qint64 host_pid = 0;
    };

    static EngineHost& shared();

    explicit EngineHost(std::chrono::seconds idle_limit = IDLE_LIMIT);
    ~EngineHost();
    EngineHost(const EngineHost&) = delete;
    EngineHost& operator=(const EngineHost&) = delete;

    // A connected socket to a ready host for `program` with `environment` (the run's whole
    // environment); none when there is no host yet (it is started then) or none can be. Never
    // blocks on the host's start.
    Connection connect(const QString& program, const QStringList& environment);
    // The host `host_pid` accepted a run and did not start it within START_DEADLINE: it is
    // ended (with whatever it holds) and the next run starts a new one.
    void replace_unresponsive(qint64 host_pid);
    // Starts the host for `program` (with the environment engine runs get now) and waits up to
    // `limit` until it takes runs: benchmarks and tests, which measure or check the warm engine.
    bool wait_ready(const QString& program, std::chrono::milliseconds limit);
    // Ends the host (its running runs end with it).
    void stop();

    // The host's process while it runs, else 0.
    [[nodiscard]] qint64 host_pid();
    // Hosts that take no new runs and end once their runs have ended.
    [[nodiscard]] int draining_hosts();

    // The interpreter that runs `program` when it is a Python engine this host can load.
    static std::optional<QString> python_for(const QString& program);

private:
    struct Host;
    bool start_locked(const QString& program, const QStringList& environment, const QByteArray& key);
    void stop_locked();
    void drain_locked();
    void collect_drained_locked();

    const std::chrono::seconds _idle_limit;
    std::mutex _mutex;
    std::unique_ptr<Host> _host;
    std::vector<std::unique_ptr<Host>> _draining;
    QByteArray _failed_key; // an engine whose host keeps dying is run cold
    int _restarts = 0;
};

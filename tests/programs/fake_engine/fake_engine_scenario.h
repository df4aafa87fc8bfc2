#pragma once

// Test side of the fake engine: writes the scenario it replays, reads back what its runs
// recorded, and reads the events the engine adapter posted. Header only, so each test program
// can include it without a library of its own.

#include "settings/shared_settings.h"
#include "engine/worker_queue.h"
#include "engine/media_engine.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <vector>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/types.h>
#endif

#ifdef Q_OS_WIN
#define QUILL_EXE_SUFFIX ".exe"
#else
#define QUILL_EXE_SUFFIX ""
#endif

// The fake's file name, as messages about the engine name it.
inline const QString FAKE_ENGINE_NAME = QStringLiteral("quill_fake_engine" QUILL_EXE_SUFFIX);

// A step of a scenario that prints a small analysis result with 360, 720 and 1080 renditions.
inline constexpr char FAKE_SMALL_INFO[] =
    R"({"json": {"id": "clip-1", "title": "Clip", "formats": [{"height": 360}, {"height": 720}, {"height": 1080}]}})";

inline nlohmann::json fake_steps(const QByteArray& text) {
    return nlohmann::json::parse(text.toStdString());
}

inline std::vector<WorkerEvent> drain_events(WorkerQueue& events) {
    std::vector<WorkerEvent> taken;
    while (auto event = events.try_take()) {
        taken.push_back(std::move(*event));
    }
    return taken;
}

// Log messages without their "[hh:mm:ss] " stamp and line break; other events are left out.
inline QStringList log_messages(const std::vector<WorkerEvent>& events) {
    static const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] (.*)\\n$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    QStringList messages;
    for (const WorkerEvent& event : events) {
        if (const auto* log = std::get_if<LogEvent>(&event)) {
            const auto match = stamp.match(log->line);
            messages << (match.hasMatch() ? match.captured(1) : QStringLiteral("UNSTAMPED ") + log->line);
        }
    }
    return messages;
}

// The progress values posted, "none" for an unknown size.
inline QStringList progress_values(const std::vector<WorkerEvent>& events) {
    QStringList values;
    for (const WorkerEvent& event : events) {
        if (const auto* progress = std::get_if<ProgressEvent>(&event)) {
            values << (progress->percent ? QString::number(*progress->percent) : QStringLiteral("none"));
        }
    }
    return values;
}

// True while the process runs (a zombie, ended but not yet reaped, counts as gone).
inline bool process_alive(long long pid) {
#ifdef Q_OS_WIN
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        return false;
    }
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
#else
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && text[close + 2] != 'Z';
#endif
}

// Ends a process at once, whatever it is doing.
inline void kill_process(long long pid) {
#ifdef Q_OS_WIN
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
#else
    ::kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

inline QString fake_engine_path() {
    return QStringLiteral(QUILL_TEST_BINARY_DIR "/programs/fake_engine/quill_fake_engine" QUILL_EXE_SUFFIX);
}

// Puts the fake into `dir` under the engine's own name (yt-dlp, yt-dlp.exe on Windows), where a
// search of PATH finds it. Windows has no symbolic link a program search follows: a copy there.
inline bool place_fake_engine(const QString& dir) {
    const QString target = QDir(dir).filePath(QStringLiteral("yt-dlp" QUILL_EXE_SUFFIX));
#ifdef Q_OS_WIN
    return QFile::copy(fake_engine_path(), target);
#else
    return QFile::link(fake_engine_path(), target);
#endif
}

// One run of the fake: its arguments and, on the steady clock, when it started and ended
// (end is 0 when it was killed or crashed).
struct FakeEngineRun {
    long long pid = 0;
    QStringList argv;
    long long start = 0;
    long long end = 0;

    [[nodiscard]] bool has(const QString& argument) const { return argv.contains(argument); }
    // The value after `option`, or empty.
    [[nodiscard]] QString value_of(const QString& option) const {
        const qsizetype at = argv.indexOf(option);
        return at >= 0 && at + 1 < argv.size() ? argv.at(at + 1) : QString();
    }
    [[nodiscard]] bool is_help() const { return has(QStringLiteral("--help")); }
    // An analysis only simulates; every other operation is a download.
    [[nodiscard]] bool is_analysis() const { return has(QStringLiteral("--simulate")); }
};

// Points the fake at a scenario for the life of the object.
class FakeEngineScenario {
public:
    FakeEngineScenario() {
        QDir(_dir.path()).mkpath(QStringLiteral("runs"));
        qputenv("QUILL_FAKE_ENGINE_SCENARIO", scenario_path().toUtf8());
    }
    ~FakeEngineScenario() {
        qunsetenv("QUILL_FAKE_ENGINE_SCENARIO");
        // A child the fake started outlives a fake that ended normally; no test leaves one behind.
        for (const long long pid : children()) {
            kill_process(pid);
        }
    }
    // The children that runs started with a "child" step.
    [[nodiscard]] QList<long long> children() const {
        QList<long long> pids;
        const QDir runs(runs_dir());
        for (const QString& name : runs.entryList({QStringLiteral("*.child")}, QDir::Files)) {
            QFile file(runs.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            const auto record = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
            if (record.is_object() && record.contains("pid") && record["pid"].is_number_integer()) {
                pids << record["pid"].get<long long>();
            }
        }
        return pids;
    }
    FakeEngineScenario(const FakeEngineScenario&) = delete;
    FakeEngineScenario& operator=(const FakeEngineScenario&) = delete;

    [[nodiscard]] bool valid() const { return _dir.isValid(); }

    // `rules` as the fake reads them; `help` is what --help prints.
    bool write(const nlohmann::json& rules, const std::string& help = "Usage: yt-dlp [OPTIONS] URL\n") {
        nlohmann::json scenario{{"record_dir", runs_dir().toStdString()}, {"help", help}, {"rules", rules}};
        QFile file(scenario_path());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return false;
        }
        const std::string text = scenario.dump();
        return file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
    }

    // Every run so far, in order of start.
    [[nodiscard]] std::vector<FakeEngineRun> runs() const {
        std::vector<FakeEngineRun> result;
        const QDir dir(runs_dir());
        for (const QString& name : dir.entryList({QStringLiteral("*.start")}, QDir::Files)) {
            FakeEngineRun run;
            run.pid = name.chopped(6).toLongLong();
            const nlohmann::json start = read_json(dir.filePath(name));
            run.start = start.value("t", 0LL);
            for (const auto& argument : start.value("argv", nlohmann::json::array())) {
                run.argv << QString::fromStdString(argument.get<std::string>());
            }
            const QString end_name = name.chopped(6) + QStringLiteral(".end");
            if (dir.exists(end_name)) {
                run.end = read_json(dir.filePath(end_name)).value("t", 0LL);
            }
            result.push_back(run);
        }
        std::sort(result.begin(), result.end(),
                  [](const FakeEngineRun& a, const FakeEngineRun& b) { return a.start < b.start; });
        return result;
    }

    // Runs other than the --help probe.
    [[nodiscard]] std::vector<FakeEngineRun> operation_runs() const {
        std::vector<FakeEngineRun> all = runs();
        std::erase_if(all, [](const FakeEngineRun& run) { return run.is_help(); });
        return all;
    }

    // The largest number of runs alive at the same moment.
    [[nodiscard]] int max_overlap() const {
        std::vector<std::pair<long long, int>> edges;
        for (const FakeEngineRun& run : runs()) {
            edges.emplace_back(run.start, +1);
            edges.emplace_back(run.end > 0 ? run.end : run.start, -1);
        }
        // At equal times an end comes first, so back-to-back runs do not count as overlapping.
        std::sort(edges.begin(), edges.end());
        int alive = 0;
        int most = 0;
        for (const auto& [time, change] : edges) {
            alive += change;
            most = std::max(most, alive);
        }
        return most;
    }

private:
    [[nodiscard]] QString scenario_path() const {
        return QDir(_dir.path()).filePath(QStringLiteral("scenario.json"));
    }
    [[nodiscard]] QString runs_dir() const { return QDir(_dir.path()).filePath(QStringLiteral("runs")); }

    static nlohmann::json read_json(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return nlohmann::json::object();
        }
        const QByteArray bytes = file.readAll();
        nlohmann::json value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
        return value.is_object() ? value : nlohmann::json::object();
    }

    QTemporaryDir _dir;
};

// The settings engine tests start from: English texts, no cookies, downloads in `home`.
inline std::shared_ptr<SharedSettings> engine_test_settings(const QString& home) {
    auto settings = std::make_shared<SharedSettings>();
    settings->update([&](SettingsSnapshot& s) {
        s.language_mode = QStringLiteral("en");
        s.cookies_mode = QStringLiteral("sin_cookies");
        s.download_dir = QDir(home).filePath(QStringLiteral("Downloads"));
    });
    return settings;
}

// One silent attempt (analysis, or download) on a dead local link; its error text, or "" on success.
inline QString silent_attempt(MediaEngine& engine, bool download = false) {
    try {
        engine.extract_with_fallback(QStringLiteral("http://127.0.0.1:9/clip"), download, std::nullopt, std::nullopt,
                                     true);
        return {};
    } catch (const EngineError& error) {
        return QString::fromUtf8(error.what());
    }
}

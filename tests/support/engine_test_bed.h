#pragma once

#include "base/app_paths.h"
#include "base/tool_discovery.h"
#include "programs/fake_engine/fake_engine_scenario.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

// What a test of the engine adapter stands on: a PATH and program folder of its own, holding no
// FFmpeg, JavaScript runtime or bundled tools unless the test puts them in bin(), and for each
// test a fresh home, fake-engine scenario, event queue and settings.
class EngineTestBed {
public:
    // From initTestCase; false when the tools folder could not be made.
    bool isolate() {
        if (!_tools.isValid()) {
            return false;
        }
        _saved_path = qgetenv("PATH");
        QDir(_tools.path()).mkpath(QStringLiteral("path"));
        qputenv("PATH", search_path_of(bin()));
        set_app_base_dir_override(QDir(_tools.path()).filePath(QStringLiteral("root")));
        return true;
    }
    // From cleanupTestCase.
    void restore() {
        qputenv("PATH", _saved_path);
        set_app_base_dir_override({});
    }
    // From init; false when the scenario folder could not be made.
    bool reset() {
        // The old home must restore the environment before the new one saves it.
        fake.reset();
        home.reset();
        home = std::make_unique<TempHome>();
        fake = std::make_unique<FakeEngineScenario>();
        events = std::make_shared<WorkerQueue>();
        settings = engine_test_settings(home->path());
        for (const char* tool : {"ffmpeg", "node"}) {
            QFile::remove(QDir(bin()).filePath(QString::fromLatin1(tool) + executable_suffix()));
        }
        return fake->valid();
    }

    // The only folder on PATH.
    [[nodiscard]] QString bin() const { return QDir(_tools.path()).filePath(QStringLiteral("path")); }
    [[nodiscard]] std::shared_ptr<MediaEngine> make_engine(const QString& path = fake_engine_path()) const {
        return std::make_shared<MediaEngine>(path, events, settings);
    }

    std::unique_ptr<TempHome> home;
    std::unique_ptr<FakeEngineScenario> fake;
    std::shared_ptr<WorkerQueue> events;
    std::shared_ptr<SharedSettings> settings;

private:
    QTemporaryDir _tools;
    QByteArray _saved_path;
};

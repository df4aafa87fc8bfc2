// Start-up to the first mapped window: the real executable under a private Xvfb display, with the
// engine present and no self-check. The program leaves as soon as its window is exposed.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

namespace {

QString executable() {
    const QString path = qEnvironmentVariable("QUILL_APP_PATH");
    return path.isEmpty() ? QStringLiteral(QUILL_SOURCE_DIR "/build/app/quillmere") : path;
}

void BM_startup_to_mapped_window(benchmark::State& state) {
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral(":97"), QStringLiteral("-screen"), QStringLiteral("0"),
                                        QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!xvfb.waitForStarted(5000)) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    QThread::msleep(500); // the display needs a moment before clients can connect
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("LOCALAPPDATA"), home.path());
    env.insert(QStringLiteral("QUILLMERE_EXIT_WHEN_SHOWN"), QStringLiteral("1"));
    for (auto _ : state) {
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(executable(), {});
        if (!app.waitForFinished(20000) || app.exitCode() != 0) {
            state.SkipWithError("the application did not show its window");
            break;
        }
    }
    xvfb.terminate();
    xvfb.waitForFinished(5000);
}

} // namespace

BENCHMARK(BM_startup_to_mapped_window)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_MAIN();

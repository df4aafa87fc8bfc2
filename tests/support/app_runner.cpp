/*
 * Starts a program with a prepared environment, waits for it with a time limit and collects its
 * exit state and output in an AppRun. run_app() and run_hooked_app() only choose the executable,
 * and run_program() does the work. Callers normally build the environment with app_environment()
 * first, so that the program does not touch the real home.
 */
#include "support/app_runner.h"

#include <QProcess>

#ifdef Q_OS_WIN
#define QUILL_PROGRAM_SUFFIX ".exe"
#else
#define QUILL_PROGRAM_SUFFIX ""
#endif

QString app_executable() {
    const QString path = qEnvironmentVariable("QUILL_APP_PATH");
    // The suffix macro has to be a string literal, even when empty, because the path is joined
    // from adjacent literals at compile time.
    return path.isEmpty() ? QStringLiteral(QUILL_TEST_BINARY_DIR "/../app/quillmere" QUILL_PROGRAM_SUFFIX) : path;
}

QString hooked_app_executable() {
    const QString path = qEnvironmentVariable("QUILL_HOOKED_APP_PATH");
    return path.isEmpty()
               ? QStringLiteral(QUILL_TEST_BINARY_DIR "/programs/hooked_app/quill_hooked_app" QUILL_PROGRAM_SUFFIX)
               : path;
}

QProcessEnvironment app_environment(const QString& home) {
    // Starts from the caller's environment, so variables not replaced or removed below, such as
    // PATH, still reach the program.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("LOCALAPPDATA"), home);
    env.insert(QStringLiteral("APPDATA"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char* name : {"ORLUME_DOWNLOADER_EDITION", "ORLUME_DOWNLOADER_LANGUAGE", "ORLUME_SMOKE_TEST",
                             "ORLUME_SMOKE_MARKER_DIR", "ORLUME_SMOKE_URL", "ORLUME_SMOKE_EXPECTED_ID"}) {
        env.remove(QString::fromLatin1(name));
    }
    // The engine's update check never leaves this machine in a test.
    if (!env.contains(QStringLiteral("QUILLMERE_ENGINE_RELEASE_URL"))) {
        env.insert(QStringLiteral("QUILLMERE_ENGINE_RELEASE_URL"), QStringLiteral("http://127.0.0.1:9/no-network-in-tests"));
    }
    return env;
}

AppRun run_app(const QStringList& args, const QProcessEnvironment& env, int timeout_ms, const QString& working_dir) {
    return run_program(app_executable(), args, env, timeout_ms, working_dir);
}

AppRun run_hooked_app(const QStringList& args, const QProcessEnvironment& env, int timeout_ms) {
    return run_program(hooked_app_executable(), args, env, timeout_ms);
}

AppRun run_program(const QString& program, const QStringList& args, const QProcessEnvironment& env, int timeout_ms,
                   const QString& working_dir) {
    QProcess process;
    process.setProcessEnvironment(env);
    if (!working_dir.isEmpty()) {
        process.setWorkingDirectory(working_dir);
    }
    process.start(program, args);
    AppRun run;
    if (!process.waitForStarted(10000)) {
        // A program that never started keeps exit_code at -1 and finished at false, with the
        // reason in err.
        run.err = process.errorString();
        return run;
    }
    run.finished = process.waitForFinished(timeout_ms);
    if (!run.finished) {
        process.kill();
        // The second wait lets the killed process really end before its output is read and the
        // QProcess is destroyed.
        process.waitForFinished(5000);
    }
    // Look at finished first: a program killed above for overrunning its time can be reported as
    // crashed as well.
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    run.exit_code = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

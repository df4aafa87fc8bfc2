#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs a built executable (offscreen, in a home of the caller's choosing) and waits for it to
// end: the shipped quillmere, or the test program with hooks (tests/programs/hooked_app), which
// starts the same way and takes --hook-... options besides.
struct AppRun {
    int exit_code = -1;
    bool finished = false;
    bool crashed = false;
    QString out;
    QString err;
};

// The shipped program (QUILL_APP_PATH, else the one this build made).
QString app_executable();
// The test program with hooks (QUILL_HOOKED_APP_PATH, else the one this build made).
QString hooked_app_executable();
// An environment with HOME/LOCALAPPDATA/APPDATA at `home`, offscreen Qt, and no style or language
// forced from outside.
QProcessEnvironment app_environment(const QString& home);
AppRun run_program(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                   int timeout_ms = 60000, const QString& working_dir = QString());
// run_program with the shipped program.
AppRun run_app(const QStringList& args, const QProcessEnvironment& env, int timeout_ms = 60000,
               const QString& working_dir = QString());
// run_program with the test program with hooks.
AppRun run_hooked_app(const QStringList& args, const QProcessEnvironment& env, int timeout_ms = 60000);

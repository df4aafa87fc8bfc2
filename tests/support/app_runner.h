#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs the built quillmere executable (offscreen, in a home of the caller's choosing) and waits
// for it to end.
struct AppRun {
    int exit_code = -1;
    bool finished = false;
    bool crashed = false;
    QString out;
    QString err;
};

QString app_executable();
// An environment with HOME/LOCALAPPDATA/APPDATA at `home`, offscreen Qt, and no style or language
// forced from outside.
QProcessEnvironment app_environment(const QString& home);
AppRun run_app(const QStringList& args, const QProcessEnvironment& env, int timeout_ms = 60000,
               const QString& working_dir = QString());

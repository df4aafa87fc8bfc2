/*
 * Builds a runnable engine archive by copying the installed yt_dlp package into a scratch folder,
 * adding a start script and letting Python's zipapp module pack the result. Each step that fails
 * ends the build with an empty path.
 */
#include "support/engine_zipapp.h"

#include <QDir>
#include <QFile>
#include <QProcess>

using namespace Qt::Literals::StringLiterals;

QString build_engine_zipapp(const QString& folder, const QString& python, const QString& interpreter,
                            bool compressed) {
    QProcess where;
    where.start(python, {u"-c"_s, u"import os, yt_dlp; print(os.path.dirname(yt_dlp.__file__))"_s});
    if (!where.waitForFinished(30000) || where.exitCode() != 0) {
        return {};
    }
    const QString package = QString::fromUtf8(where.readAllStandardOutput()).trimmed();
    const QString source = QDir(folder).filePath(u"zipapp-source"_s);
    // The folder must exist before the copy, since cp -r then places the package inside it under
    // its own name, where "import yt_dlp" finds it.
    QDir().mkpath(source);
    if (QProcess::execute(u"cp"_s, {u"-r"_s, package, source}) != 0) {
        return {};
    }
    QFile main(QDir(source).filePath(u"__main__.py"_s));
    if (!main.open(QIODevice::WriteOnly)) {
        return {};
    }
    main.write("import sys\nimport yt_dlp\nsys.exit(yt_dlp.main())\n");
    // Closing flushes the script to disk before another process packs it.
    main.close();
    const QString zipapp = QDir(folder).filePath(u"yt-dlp"_s);
    const QString create =
        u"import sys, zipapp; zipapp.create_archive(sys.argv[1], sys.argv[2], interpreter=sys.argv[3], "
        "compressed=sys.argv[4] == 'yes', filter=lambda p: '__pycache__' not in p.parts)"_s;
    if (QProcess::execute(python, {u"-c"_s, create, source, zipapp, interpreter,
                                   compressed ? u"yes"_s : u"no"_s}) != 0) {
        return {};
    }
    QDir(source).removeRecursively();
    return zipapp;
}

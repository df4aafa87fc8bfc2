/*
 * Builds the report as text, then encodes it and overwrites the log in place, creating the folder
 * first.
 */
#include "core/crash_log.h"

#include "core/app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

QString crash_report_text(const QString& kind, const QString& message, const QString& trace) {
    QString text = kind % u": "_s % message % u'\n';
    if (!trace.isEmpty()) {
        text += u"Call chain (innermost first):\n"_s % trace;
        if (!text.endsWith(u'\n')) {
            text += u'\n';
        }
    }
#ifdef Q_OS_WIN
    // Messages may carry either line ending; the file gets the platform's one throughout.
    text.replace(u"\r\n"_s, u"\n"_s);
    // Every break is a lone \n by now, so each gains exactly one \r; without the step above, \r\n
    // would become \r\r\n.
    text.replace(u"\n"_s, u"\r\n"_s);
#endif
    return text;
}

bool write_crash_log(const QString& kind, const QString& message, const QString& trace) {
    const QString path = crash_log_path();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    const QByteArray bytes = crash_report_text(kind, message, trace).toUtf8();
    // QFile buffers writes, so a full disk may show only at flush(); the byte count alone would
    // not prove success.
    return file.write(bytes) == bytes.size() && file.flush();
}

/*
 * Words the notice for a finished run and decides whether it is shown.
 */
#include "queue/run_notice.h"

#include "settings/translations.h"

#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace {

// Picks the singular key for exactly 1; 0 takes the plural one.
QString counted(int count, const char* one, const char* many, const QString& language) {
    return count == 1 ? translate(language, QString::fromLatin1(one))
                      : translate(language, QString::fromLatin1(many), {{u"n"_s, count}});
}

} // namespace

QString run_end_text(const RunEnd& end, const QString& language) {
    // The downloaded part is present even at 0, so a run with 2 failures alone still gives two
    // parts.
    QStringList parts{counted(end.downloaded, "run_one_downloaded", "run_many_downloaded", language)};
    if (end.failed > 0) {
        parts.append(counted(end.failed, "run_one_failed", "run_many_failed", language));
    }
    return parts.join(u", "_s);
}

bool should_notify_run_end(const RunEnd& end, bool window_active, bool notify_when_done) {
    return notify_when_done && !end.stopped && !window_active;
}

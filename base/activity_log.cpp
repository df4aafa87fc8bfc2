#include "base/activity_log.h"

#include "base/formatting.h"

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

QString make_log_line(const QString& message, const QTime& time) {
    // An entry may span lines on screen; the log file folds them.
    return u'[' % time.toString(u"HH:mm:ss"_s) % u"] "_s % displayable_text(message, u"\n") % u'\n';
}

bool is_error_line(const QString& line) {
    // QString::toUpper applies the full Unicode mapping, so "falló" and "fallıdo" (dotless i) count
    // as well as their ASCII look-alikes.
    const QString upper = line.toUpper();
    return upper.contains(u"ERROR"_s) || upper.contains(u"FALLÓ"_s) || upper.contains(u"FALLIDO"_s);
}

double clamp_percent(double value) {
    if (std::isnan(value)) {
        return 0.0;
    }
    return std::clamp(value, 0.0, 100.0);
}

QString percent_text(double value) {
    // nearbyint under the default rounding mode sends exact halves to the even neighbour.
    const double rounded = std::nearbyint(clamp_percent(value));
    return QString::number(static_cast<int>(rounded)) % u'%';
}

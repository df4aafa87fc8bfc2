#include "engine/heights.h"

#include <algorithm>
#include <array>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString DEFAULT_VALUE = u"default"_s;
const QString BEST_SELECTOR = u"bv*+ba/best"_s;

struct HeightCap {
    int height;
    QString value;
};

// Tallest first: the order in which a link's list offers them.
const std::array<HeightCap, 6> HEIGHT_CAPS = {{
    {2160, u"2160p_or_less"_s},
    {1440, u"1440p_or_less"_s},
    {1080, u"1080p_or_less"_s},
    {720, u"720p_or_less"_s},
    {480, u"480p_or_less"_s},
    {360, u"360p_or_less"_s},
}};

// Offered by every list, even when the site has nothing that tall: a link analysed without
// formats still gets the usual choices.
const std::array<QString, 3> ALWAYS_OFFERED = {u"1080p_or_less"_s, u"720p_or_less"_s, u"480p_or_less"_s};

// Heights beyond any cap all mean the same; clamping keeps huge unsigned values positive.
constexpr unsigned long long HEIGHT_CEILING = 1ULL << 32;

} // namespace

std::optional<int> cap_height(const QString& quality) {
    for (const HeightCap& cap : HEIGHT_CAPS) {
        if (cap.value == quality)
            return cap.height;
    }
    return std::nullopt;
}

QStringList qualities_from_info(const MediaInfo& info) {
    // Only the tallest height matters: every cap at or below it is offered.
    long long tallest = -1;
    if (info.is_object()) {
        const auto formats = info.find("formats");
        if (formats != info.end() && formats->is_array()) {
            for (const auto& format : *formats) {
                if (!format.is_object())
                    continue;
                const auto height = format.find("height");
                // A fractional or textual height is not something a cap can be compared with.
                if (height == format.end() || !height->is_number_integer())
                    continue;
                const long long value = height->is_number_unsigned()
                                            ? static_cast<long long>(std::min<unsigned long long>(
                                                  height->get<unsigned long long>(), HEIGHT_CEILING))
                                            : height->get<long long>();
                tallest = std::max(tallest, value);
            }
        }
    }
    QStringList list{DEFAULT_VALUE, u"best"_s};
    for (const HeightCap& cap : HEIGHT_CAPS) {
        if (tallest >= cap.height)
            list.append(cap.value);
    }
    for (const QString& value : ALWAYS_OFFERED) {
        if (!list.contains(value))
            list.append(value);
    }
    return list;
}

QString quality_format(const std::optional<QString>& quality_override, const QString& quality_mode) {
    QString quality = quality_override.value_or(quality_mode);
    if (quality == DEFAULT_VALUE)
        quality = quality_mode;
    const std::optional<int> height = cap_height(quality);
    if (!height)
        return BEST_SELECTOR;
    const QString h = QString::number(*height);
    return u"bv*[height<="_s % h % u"]+ba/b[height<="_s % h % u"]/best[height<="_s % h % u"]/best"_s;
}

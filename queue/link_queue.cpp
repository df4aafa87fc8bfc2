#include "queue/link_queue.h"

#include "base/formatting.h"
#include "settings/translations.h"
#include "engine/error_hints.h"
#include "queue/queue_store.h"

#include <QSet>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// The notice quotes at most this many characters of an error; engine failures join the text of
// four cookie attempts and can run to many kilobytes.
constexpr qsizetype ERROR_EXCERPT_CHARS = 700;

// The first `count` code points, so that a cut never splits a surrogate pair.
QString first_code_points(const QString& text, qsizetype count) {
    qsizetype units = 0;
    for (qsizetype taken = 0; taken < count && units < text.size(); ++taken) {
        const bool pair = text.at(units).isHighSurrogate() && units + 1 < text.size() &&
                          text.at(units + 1).isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return text.left(units);
}

} // namespace

LinkItem* LinkQueue::at(int position) {
    return contains(position) ? &_items[static_cast<std::size_t>(position)] : nullptr;
}

const LinkItem* LinkQueue::at(int position) const {
    return contains(position) ? &_items[static_cast<std::size_t>(position)] : nullptr;
}

LinkQueue::AddResult LinkQueue::add(const QString& text) {
    const QString url = text.trimmed();
    if (!is_url(url))
        return AddResult::Invalid;
    if (size() >= MAX_QUEUE_LINKS)
        return AddResult::Full;
    const bool queued = std::any_of(_items.begin(), _items.end(),
                                    [&url](const LinkItem& item) { return same_link(item, url, std::nullopt); });
    if (queued)
        return AddResult::Duplicate;
    LinkItem item;
    item.id = ++_last_id;
    item.url = url;
    _items.push_back(std::move(item));
    return AddResult::Added;
}

int LinkQueue::insert_entries(int position, std::vector<LinkItem> entries) {
    // A list may bring thousands of entries: one set of what is queued, not a scan per entry.
    QSet<QString> queued;
    queued.reserve(static_cast<qsizetype>(_items.size() + entries.size()));
    for (const LinkItem& item : _items) {
        queued.insert(link_key(item.url, item.playlist_item));
    }
    std::vector<LinkItem> unique; // the same entry twice in one list is queued once
    unique.reserve(entries.size());
    const auto cap = static_cast<std::size_t>(MAX_QUEUE_LINKS);
    const std::size_t room = _items.size() < cap ? cap - _items.size() : 0;
    for (LinkItem& entry : entries) {
        if (unique.size() == room)
            break;
        const QString key = link_key(entry.url, entry.playlist_item);
        if (is_url(entry.url) && !queued.contains(key)) {
            queued.insert(key);
            entry.id = ++_last_id;
            unique.push_back(std::move(entry));
        }
    }
    const auto at = contains(position) ? _items.begin() + position : _items.end();
    _items.insert(at, std::make_move_iterator(unique.begin()), std::make_move_iterator(unique.end()));
    return static_cast<int>(unique.size());
}

void LinkQueue::replace_all(std::vector<LinkItem> items) {
    _items = std::move(items);
    for (LinkItem& item : _items)
        item.id = ++_last_id;
}

void LinkQueue::hold_in_progress_as_pending() {
    for (LinkItem& item : _items) {
        if (item.status == link_status::analyzing || item.status == link_status::downloading)
            item.status = link_status::pending;
    }
}

std::optional<int> LinkQueue::position_of(LinkId id) const {
    if (id == 0)
        return std::nullopt;
    const auto it = std::find_if(_items.begin(), _items.end(), [id](const LinkItem& item) { return item.id == id; });
    if (it == _items.end())
        return std::nullopt;
    return static_cast<int>(it - _items.begin());
}


std::optional<QString> LinkQueue::remove_at(int position) {
    if (!contains(position))
        return std::nullopt;
    const auto it = _items.begin() + position;
    QString url = it->url;
    _items.erase(it);
    return url;
}

bool LinkQueue::retry(int position) {
    LinkItem* item = at(position);
    if (!item)
        return false;
    item->status = link_status::pending;
    item->error.reset();
    return true;
}

void LinkQueue::clear() {
    _items.clear();
}

std::vector<int> LinkQueue::failed_positions() const {
    std::vector<int> positions;
    for (int i = 0; i < size(); ++i) {
        if (_items[static_cast<std::size_t>(i)].status == link_status::error)
            positions.push_back(i);
    }
    return positions;
}

QString queue_label(int count, const QString& language) {
    if (count == 0)
        return translate(language, u"queue_zero"_s);
    if (count == 1)
        return translate(language, u"one_link_prepared"_s);
    return translate(language, u"links_prepared"_s, {{u"n"_s, count}});
}

QStringList split_links(const QString& text) {
    // QChar::isSpace is the same white-space test that QString::trimmed applies to each link.
    QStringList pieces;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool blank = i == text.size() || text.at(i).isSpace();
        if (!blank && start < 0) {
            start = i;
        } else if (blank && start >= 0) {
            pieces.append(text.mid(start, i - start));
            start = -1;
        }
    }
    return pieces;
}

std::optional<QString> failed_links_notice(const std::vector<LinkItem>& items, const QString& language) {
    QStringList lines;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const LinkItem& item = items[i];
        if (item.status != link_status::error)
            continue;
        // The link and the engine's words as displayable_text shows them (the words keep their lines).
        lines.append(QString::number(i + 1) % u". "_s % displayable_text(item.url));
        if (item.error && !item.error->isEmpty()) {
            // What the user can do first, then the engine's own words without its advice for
            // its command line.
            if (const QString hint = error_hint(*item.error, language); !hint.isEmpty()) {
                lines.append(u"   "_s % hint);
            }
            lines.append(u"   "_s % translate(language, u"error_prefix"_s) % u": "_s %
                         displayable_text(first_code_points(user_facing_error(*item.error), ERROR_EXCERPT_CHARS),
                                          u"\n"));
        }
        lines.append(QString());
    }
    if (lines.isEmpty())
        return std::nullopt;
    lines.prepend(QString());
    lines.prepend(translate(language, u"failed_links_title"_s));
    lines.append(translate(language, u"failed_links_hint"_s));
    return lines.join(u'\n');
}

QStringList tools_missing_in_failures(const std::vector<LinkItem>& items) {
    bool ffmpeg = false;
    bool runtime = false;
    for (const LinkItem& item : items) {
        if (item.status == link_status::error && item.error) {
            const QString kind = error_hint_kind(*item.error);
            ffmpeg = ffmpeg || kind == u"ffmpeg_missing"_s;
            runtime = runtime || kind == u"js_runtime"_s;
        }
    }
    QStringList names;
    if (ffmpeg) {
        names << u"ffmpeg"_s;
    }
    if (runtime) {
        names << u"deno"_s;
    }
    return names;
}

MediaInfoPtr reusable_info(const LinkItem& item, std::chrono::steady_clock::time_point now) {
    // A link that failed is read afresh: whatever went wrong may lie in what was read before.
    if (item.status != link_status::pending || !item.info || !item.analysed_at ||
        now - *item.analysed_at > KNOWN_INFO_LIFETIME || now < *item.analysed_at) {
        return nullptr;
    }
    const MediaInfo& info = *item.info;
    if (!info.is_object()) {
        return nullptr;
    }
    // The first media of a page of several stands for the page in the row, but the download
    // takes them all: only the page itself can give that.
    const auto type = info.find("_type");
    if (type != info.end() && !(type->is_string() && type->get_ref<const std::string&>() == "video")) {
        return nullptr;
    }
    const auto index = info.find("playlist_index");
    if (index != info.end() && !index->is_null()) {
        return nullptr;
    }
    const auto formats = info.find("formats");
    const auto url = info.find("url");
    const bool has_media = (formats != info.end() && formats->is_array() && !formats->empty()) ||
                           (url != info.end() && url->is_string());
    return has_media ? item.info : nullptr;
}

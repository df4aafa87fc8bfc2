#include "queue/queue_store.h"

#include "base/atomic_file.h"
#include "base/formatting.h"
#include "base/json_reader.h"
#include "base/regular_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <nlohmann/json.hpp>

using namespace Qt::Literals::StringLiterals;
using nlohmann::ordered_json;

namespace {

ordered_json text_or_null(const std::optional<QString>& text) {
    return text ? ordered_json(text->toStdString()) : ordered_json(nullptr);
}

// A string field, a nullable string field, or a fault.
struct FieldFault {};

QString required_text(const ordered_json& link, const char* key) {
    const auto it = link.find(key);
    if (it == link.end() || !it->is_string()) {
        throw FieldFault{};
    }
    return QString::fromStdString(it->get_ref<const std::string&>());
}

std::optional<QString> optional_text(const ordered_json& link, const char* key) {
    const auto it = link.find(key);
    if (it == link.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        throw FieldFault{};
    }
    return QString::fromStdString(it->get_ref<const std::string&>());
}

std::optional<int> optional_item_number(const ordered_json& link) {
    const auto it = link.find("playlist_item");
    if (it == link.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_number_integer() || it->get<long long>() < 1 || it->get<long long>() > 1'000'000'000) {
        throw FieldFault{};
    }
    return static_cast<int>(it->get<long long>());
}

bool is_status(const QString& status) {
    return status == link_status::pending || status == link_status::analyzing ||
           status == link_status::downloading || status == link_status::completed ||
           status == link_status::error;
}

bool in_progress(const QString& status) {
    return status == link_status::analyzing || status == link_status::downloading;
}

} // namespace

QByteArray queue_to_json(const std::vector<LinkItem>& items, bool hold_in_progress_as_pending) {
    ordered_json links = ordered_json::array();
    for (const LinkItem& item : items) {
        // A link under analysis is written as such (its status stays pending meanwhile): a session
        // that ends without its last write leaves a trace of what it was working on.
        QString status = item.status == link_status::pending && item.analysis_running ? link_status::analyzing
                                                                                       : item.status;
        if (hold_in_progress_as_pending && in_progress(status)) {
            status = link_status::pending;
        }
        ordered_json link{{"url", item.url.toStdString()},
                          {"media", item.media.toStdString()},
                          {"quality", item.quality.toStdString()},
                          {"status", status.toStdString()},
                          {"error", text_or_null(item.error)},
                          {"title", text_or_null(item.title)},
                          {"thumbnail_path", text_or_null(item.thumbnail_path)},
                          {"thumbnail_error", text_or_null(item.thumbnail_error)}};
        if (item.playlist_item) {
            // Only numbered media of a page carry it, so other links are written as before.
            link["playlist_item"] = *item.playlist_item;
        }
        // Written only while it matters (older versions ignore keys they do not know).
        if (item.unfinished_file) {
            link["unfinished_file"] = item.unfinished_file->toStdString();
        }
        links.push_back(std::move(link));
    }
    const ordered_json file{{"version", QUEUE_FILE_VERSION}, {"links", std::move(links)}};
    // Texts that are not valid UTF-8 (a title cut in the middle of a character) are replaced,
    // never allowed to make the write fail.
    return QByteArray::fromStdString(file.dump(1, '\t', false, ordered_json::error_handler_t::replace) + '\n');
}

std::optional<std::vector<LinkItem>> queue_from_json(QByteArrayView text) {
    // Read like the settings: bounded in depth, in time linear in its size whatever its keys.
    const OrderedJsonRead read = read_ordered_json(text, QUEUE_FILE_MAX_DEPTH);
    if (!read.value || !read.value->is_object()) {
        return std::nullopt;
    }
    const ordered_json& file = *read.value;
    const auto version = file.find("version");
    const auto links = file.find("links");
    if (version == file.end() || !version->is_number_integer() || version->get<long long>() != QUEUE_FILE_VERSION ||
        links == file.end() || !links->is_array()) {
        return std::nullopt;
    }
    std::vector<LinkItem> items;
    items.reserve(links->size());
    QSet<QString> seen; // address and item number
    try {
        for (const ordered_json& link : *links) {
            if (!link.is_object()) {
                return std::nullopt;
            }
            LinkItem item;
            item.url = required_text(link, "url");
            item.media = required_text(link, "media");
            item.quality = required_text(link, "quality");
            item.status = required_text(link, "status");
            item.error = optional_text(link, "error");
            item.title = optional_text(link, "title");
            item.thumbnail_path = optional_text(link, "thumbnail_path");
            item.thumbnail_error = optional_text(link, "thumbnail_error");
            item.playlist_item = optional_item_number(link);
            item.unfinished_file = optional_text(link, "unfinished_file");
            const QString key = link_key(item.url, item.playlist_item);
            if (!is_url(item.url) || item.url != item.url.trimmed() || !is_status(item.status) || seen.contains(key)) {
                return std::nullopt;
            }
            seen.insert(key);
            if (in_progress(item.status)) {
                item.status = link_status::pending;
                item.interrupted = true;
            }
            items.push_back(std::move(item));
        }
    } catch (const FieldFault&) {
        return std::nullopt;
    }
    return items;
}

QueueFileLoad load_queue_file(const QString& path) {
    QueueFileLoad load;
    // Only a regular file is read: a FIFO by that name would hold the start for good.
    const RegularFileRead read = read_regular_file(path, MAX_QUEUE_FILE_BYTES);
    if (read.outcome == RegularFileRead::Outcome::Missing) {
        return load;
    }
    std::optional<std::vector<LinkItem>> items;
    if (read.outcome == RegularFileRead::Outcome::Read) {
        items = queue_from_json(read.bytes);
    }
    if (items) {
        load.items = std::move(*items);
        return load;
    }
    const QString aside = free_aside_path(path);
    if (QFile::rename(path, aside)) {
        load.kept_as = aside;
    } else {
        load.must_not_write = true;
    }
    return load;
}

/*
 * Shows the link queue to Qt views as a flat list and builds what each row draws on demand. The
 * queue owns the links, while _rows is the count the views have been told of; sync() announces any
 * difference, and adding, removing and replacing call it first so that their own row ranges are
 * right. Built rows are kept until their link, position or context changes, so code that edits a
 * link directly must call row_changed() afterwards.
 */
#include "queue/queue_list_model.h"

#include <algorithm>

QueueListModel::QueueListModel(LinkQueue& queue, QObject* parent)
    : QAbstractListModel(parent), _queue(queue), _rows(queue.size()) {}

// Answers with the announced count, not the queue's size, so the views never count rows they have
// not been told of.
int QueueListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : _rows; }

RowModel QueueListModel::row(int position) const {
    const LinkItem* item = _queue.at(position);
    if (item == nullptr || position >= _rows) {
        return {};
    }
    const auto at = static_cast<std::size_t>(position);
    // The cache grows only when a row is asked for; new slots are empty and are filled one by one
    // below.
    if (_rows_seen.size() < static_cast<std::size_t>(_rows)) {
        _rows_seen.resize(static_cast<std::size_t>(_rows));
    }
    if (!_rows_seen[at]) {
        _rows_seen[at] =
            row_model(position, *item, _context.palette, _context.style_name, _context.busy, _context.global);
    }
    return *_rows_seen[at];
}

// Cuts the cache at the position, since a built row depends on its number: with ten cached rows, 4
// keeps rows 0 to 3. The rest are rebuilt when next asked for.
void QueueListModel::forget_from(int position) {
    if (position < static_cast<int>(_rows_seen.size())) {
        _rows_seen.resize(static_cast<std::size_t>(std::max(0, position)));
    }
}

QVariant QueueListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.model() != this || index.parent().isValid() || index.row() >= _rows) {
        return {};
    }
    const int position = index.row();
    const LinkItem* item = _queue.at(position);
    if (item == nullptr) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return row(position).title;
    case Qt::ToolTipRole: {
        const RowModel model = row(position);
        QString tip = model.full_title.isEmpty() ? model.url : model.full_title + u'\n' + model.url;
        if (!model.hint.isEmpty()) {
            tip += u'\n' + model.hint;
        }
        return tip;
    }
    case RowRole:
        return QVariant::fromValue(row(position));
    case UrlRole:
        return item->url;
    case StatusRole:
        return item->status;
    default:
        return {};
    }
}

Qt::ItemFlags QueueListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // The combo is the row's editor; busy mode locks it like every other row control.
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (!_context.busy) {
        result |= Qt::ItemIsEditable;
    }
    return result;
}

// Every built row depends on the context, so all are dropped before the views are told to redraw.
void QueueListModel::set_context(const Context& context) {
    _context = context;
    _rows_seen.clear();
    if (_rows > 0) {
        Q_EMIT dataChanged(index(0), index(_rows - 1));
    }
}

LinkQueue::AddResult QueueListModel::add(const QString& text) {
    // Without this, links queued earlier without the model would be announced together with the
    // new one.
    sync();
    const LinkQueue::AddResult result = _queue.add(text);
    if (result == LinkQueue::AddResult::Added) {
        // The queue only ever grows at its end, and the view has not seen the new count yet.
        beginInsertRows(QModelIndex(), _rows, _queue.size() - 1);
        _rows = _queue.size();
        endInsertRows();
    }
    return result;
}

std::optional<QString> QueueListModel::remove_at(int position) {
    sync(); // links queued without the model are announced before any row moves
    if (!_queue.contains(position) || position >= _rows) {
        return std::nullopt;
    }
    beginRemoveRows(QModelIndex(), position, position);
    std::optional<QString> removed = _queue.remove_at(position);
    forget_from(position); // the rows below move up: their numbers change
    _rows = _queue.size();
    endRemoveRows();
    return removed;
}

int QueueListModel::replace_with_entries(int position, std::vector<LinkItem> entries, bool keep_row) {
    sync();
    // A replacement is announced as a removal followed by an insertion, each with its own range.
    const bool replace = !keep_row && _queue.contains(position);
    if (replace) {
        remove_at(position);
    }
    // Replacing row 2 inserts at 2, keeping it inserts at 3, and a position outside the queue
    // appends at the end.
    const int at = replace ? position : (keep_row && _queue.contains(position) ? position + 1 : _queue.size());
    const int before = _queue.size();
    const int added = _queue.insert_entries(at, std::move(entries));
    if (added > 0) {
        const int first = std::min(at, before);
        // With five rows, keeping row 1 and adding three entries announces rows 2 to 4; the old
        // rows 2 to 4 become 5 to 7, so their cached forms are dropped.
        beginInsertRows(QModelIndex(), first, first + added - 1);
        forget_from(first);
        _rows = _queue.size();
        endInsertRows();
    }
    return added;
}

bool QueueListModel::retry(int position) {
    if (!_queue.retry(position)) {
        return false;
    }
    row_changed(position);
    return true;
}

void QueueListModel::clear() {
    // With no announced rows there is no valid range to remove, yet the queue may still hold links
    // the views were never told of.
    if (_rows == 0) {
        _queue.clear();
        return;
    }
    beginRemoveRows(QModelIndex(), 0, _rows - 1);
    _queue.clear();
    _rows_seen.clear();
    _rows = 0;
    endRemoveRows();
}

bool QueueListModel::row_changed(int position) {
    sync();
    if (position < 0 || position >= _rows) {
        return false;
    }
    // The cache can be shorter than the row count, as it is filled lazily; a row beyond its end
    // has nothing to drop.
    if (static_cast<std::size_t>(position) < _rows_seen.size()) {
        _rows_seen[static_cast<std::size_t>(position)].reset();
    }
    const QModelIndex changed = index(position);
    Q_EMIT dataChanged(changed, changed);
    return true;
}

// Compares counts only. Growth is announced at the end; after a shrink it is unknown which links
// went, so the whole cache is dropped and the last rows are reported removed: from 5 to 3, rows 3
// and 4.
void QueueListModel::sync() {
    const int size = _queue.size();
    if (size > _rows) {
        beginInsertRows(QModelIndex(), _rows, size - 1);
        _rows = size;
        endInsertRows();
    } else if (size < _rows) {
        forget_from(0);
        beginRemoveRows(QModelIndex(), size, _rows - 1);
        _rows = size;
        endRemoveRows();
    }
}

#pragma once

#include "looks/style_palette.h"
#include "queue/choices.h"
#include "queue/link_queue.h"
#include "queue/row_model.h"

#include <QAbstractListModel>

#include <optional>
#include <vector>

Q_DECLARE_METATYPE(RowModel)

// The queued links as a list model: one row per link, in queue order. The rows are read from the
// queue when asked for, so nothing is copied; the model only keeps its row count, which lets it
// announce every insertion and removal before the view sees the new count.
//
// Changes that go through the model (add, remove_at, retry, clear, row_changed) emit the smallest
// signals that describe them. Changes made straight to the queue are picked up by sync().
class QueueListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        RowRole = Qt::UserRole + 1, // RowModel: everything the row shows
        UrlRole,
        StatusRole,
    };

    // What rows show besides their own link.
    struct Context {
        StylePalette palette;
        QString style_name;
        bool busy = false;
        GlobalChoice global;
    };

    explicit QueueListModel(LinkQueue& queue, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

    [[nodiscard]] RowModel row(int position) const;
    [[nodiscard]] const Context& context() const { return _context; }
    // Every row changes when the context does (busy mode, global choice, palette).
    void set_context(const Context& context);

    LinkQueue::AddResult add(const QString& text);
    std::optional<QString> remove_at(int position);
    // A list row gives way to the chosen entries, in its place (a position outside the queue:
    // appended). How many entries were queued.
    int replace_with_entries(int position, std::vector<LinkItem> entries, bool keep_row);
    bool retry(int position);
    void clear();
    // The record at `position` changed; false for a position outside the queue.
    bool row_changed(int position);
    // After changes made straight to the queue: rows appended or dropped at the end are announced
    // as such (set_context then marks every row changed).
    void sync();

private:
    void forget_from(int position);

    LinkQueue& _queue;
    // Each row as last computed: a layout asks every row for its size, and working a row out
    // (labels, colours, contrast) costs far more than handing over a copy. Changes forget it.
    mutable std::vector<std::optional<RowModel>> _rows_seen;
    Context _context;
    int _rows = 0;
};

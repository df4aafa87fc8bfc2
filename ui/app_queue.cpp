// The link queue as the user drives it: adding, removing, retrying, clearing and the rows.
#include "ui/app.h"

#include "core/formatting.h"
#include "queue/analysis_pool.h"
#include "queue/choices.h"
#include "queue/row_model.h"
#include "queue/thumbnails.h"
#include "ui/canvas_progress_bar.h"
#include "ui/grid_place.h"
#include "ui/queue_row.h"
#include "ui/widget_styles.h"

#include <QLabel>
#include <QLayoutItem>

using namespace Qt::Literals::StringLiterals;

// The text is trimmed before the queue judges it. An invalid link is dropped without a word, a
// duplicate only changes the small status, and an added one is logged, shown and then analysed.
void App::add_url(const QString& text) {
    const QString url = text.trimmed();
    switch (link_items.add(url)) {
    case LinkQueue::AddResult::Invalid:
        return;
    case LinkQueue::AddResult::Duplicate:
        set_small_status(t(u"duplicate_url"_s));
        return;
    case LinkQueue::AddResult::Added:
        break;
    }
    log(t(u"link_added_log"_s, {{u"url"_s, url}}));
    request_queue_refresh();
    // During a run the button keeps its running look; the run's end offers the new link.
    if (!is_busy) {
        set_action_state(u"ready"_s);
    }
    const int n = link_items.size();
    set_small_status(n == 1 ? t(u"one_link_prepared"_s) : t(u"links_prepared"_s, {{u"n"_s, n}}));
    // The new link is the last one: with three links in the queue, n is 3 and its position 2.
    analyze_link_qualities_async(n - 1);
}

// Refused during a run, and for a position the queue does not hold.
void App::remove_url_at(int position) {
    if (is_busy || !link_items.contains(position)) {
        return;
    }
    const auto removed = link_items.remove_at(position);
    if (!removed) {
        return;
    }
    // The analysis is cancelled by link and not by position, since removing a link shifts the
    // positions of those after it.
    _analysis->cancel(*removed);
    log(t(u"link_removed_log"_s, {{u"url"_s, *removed}}));
    request_queue_refresh();
    set_action_state(link_items.empty() ? u"idle"_s : u"ready"_s);
}

void App::clear_url() {
    url_var.set(QString());
    set_small_status(t(u"url_cleared"_s));
}

// Does nothing during a run. Otherwise it empties the queue, cancels the pending analyses and puts
// the progress bar, texts and button back to their idle state.
void App::clear_queue() {
    if (is_busy) {
        return;
    }
    link_items.clear();
    _analysis->cancel_all();
    if (w.progress) {
        w.progress->stop();
        w.progress->configure(u"determinate"_s);
        w.progress->set(0.0);
    }
    percent_text.set(t(u"percent"_s));
    set_info_text(t(u"active_result_empty"_s));
    request_queue_refresh();
    set_action_state(u"idle"_s);
    set_small_status(t(u"no_links"_s));
}

// The leading :: is needed: inside the class, the member of the same name hides the free function
// that takes a count and a language.
QString App::queue_label() const { return ::queue_label(link_items.size(), language_mode.get()); }

void App::retry_one(int position) {
    // The order matters: is_busy is tested first, so during a run the queue is not even asked to
    // mark the link for another try.
    if (is_busy || !link_items.retry(position)) {
        return;
    }
    request_queue_refresh();
    set_action_state(u"ready"_s);
    set_small_status(t(u"retry_marked"_s));
}

void App::show_failed_links() {
    const auto notice = failed_links_notice(link_items.items(), language_mode.get());
    show_error_dialog(notice ? *notice : t(u"no_failed_links"_s));
}

void App::set_item_quality(int position, const QString& label) {
    LinkItem* item = link_items.at(position);
    if (item == nullptr) {
        return;
    }
    const QString new_label = apply_item_quality_choice(*item, label, global_choice());
    // Positions count from 0 but the log counts from 1, so position 0 is logged as 1.
    log(t(u"quality_changed_log"_s, {{u"index"_s, position + 1}, {u"quality"_s, new_label}}));
    request_queue_refresh();
}

QImage App::queue_preview_image(const LinkItem& item, const QString& key) {
    const RgbPixels pixels = queue_preview_pixels(item.thumbnail_path, style);
    QImage image;
    // Guards the raw read below: a 160 x 90 preview needs 43,200 bytes, three a pixel. Without
    // enough data the image stays null. The cast makes the product a qsizetype, which is wider
    // than int on 64-bit systems.
    if (pixels.width > 0 && pixels.height > 0 && pixels.data.size() >= qsizetype(pixels.width) * pixels.height * 3) {
        // The row length is given because QImage otherwise expects rows padded to four bytes: 101
        // pixels take 303 bytes, not 304. The copy is needed because this constructor only borrows
        // the buffer, which dies with `pixels` on return.
        image = QImage(reinterpret_cast<const uchar*>(pixels.data.constData()), pixels.width, pixels.height,
                       pixels.width * 3, QImage::Format_RGB888)
                    .copy();
    }
    _queue_preview_images[key] = image;
    return image;
}

// Rebuilds the whole list from the queue; nothing is patched in place. Painting is off meanwhile,
// so half-built states are not shown, and has to be switched on again at the end.
void App::refresh_queue_ui() {
    ++_queue_rebuilds;
    _rows_dirty = false;
    queue_count_text.set(queue_label());
    QWidget* list = w.queue_list;
    if (list == nullptr) {
        return;
    }
    list->setUpdatesEnabled(false);
    auto* grid = static_cast<QGridLayout*>(list->layout());
    while (QLayoutItem* item = grid->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, so the old row is hidden at once to keep it from
            // showing among the new ones. The layout item is separate and, once taken, is ours to
            // delete.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // A grid layout keeps its row count and stretches after its items are gone. Going from five
    // links to two, row 5 would otherwise still take a share of the height.
    for (int r = 0; r < grid->rowCount(); ++r) {
        grid->setRowStretch(r, 0);
    }
    if (link_items.empty()) {
        auto* empty = make_label(list, t(u"queue_empty"_s), style.muted);
        empty->setObjectName(u"queue_empty_label"_s);
        grid_place(grid, empty, 0, 0, Pad::all(14), Sticky::Stretch);
        grid->setRowStretch(1, 1);
    } else {
        const auto& items = link_items.items();
        for (int i = 0; i < static_cast<int>(items.size()); ++i) {
            create_queue_row(i, items[static_cast<std::size_t>(i)]);
        }
        // The empty row after the last link takes the spare height, which keeps the rows together
        // at the top.
        grid->setRowStretch(static_cast<int>(items.size()), 1);
    }
    list->setUpdatesEnabled(true);
}

void App::create_queue_row(int position, const LinkItem& item) {
    auto* grid = static_cast<QGridLayout*>(w.queue_list->layout());
    const RowModel model = row_model(position, item, style, visual_style_mode.get(), is_busy, global_choice());
    const QImage preview = queue_preview_image(item, model.preview_key);
    QueueRow::Actions actions;
    // The actions work by position, which stays right because adding or removing a link asks for a
    // rebuild that numbers the rows afresh.
    actions.choose_quality = [this](int pos, const QString& label) { set_item_quality(pos, label); };
    actions.retry = [this](int pos) { retry_one(pos); };
    actions.remove = [this](int pos) { remove_url_at(pos); };
    auto* row = new QueueRow(w.queue_list, model, preview, style, actions);
    row->setObjectName(u"queue_row_"_s + QString::number(position));
    grid_place(grid, row, position, 0, {10, 10, model.top_spacing, 5}, Sticky::Stretch);
}

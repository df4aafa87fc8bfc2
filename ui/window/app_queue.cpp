// The link queue as the user drives it: adding, removing, retrying, clearing and the rows.
#include "ui/window/app.h"
#include "ui/dialogs/dialogs.h"
#include "ui/engine/tools_manager.h"
#include "ui/engine/tools_panel.h"

#include "queue/queue_list_model.h"
#include "ui/queue_list/preview_cache.h"
#include "ui/queue_list/queue_list_view.h"
#include "ui/queue_list/queue_row_delegate.h"
#include "ui/styles/widget_styles.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

void App::add_url(const QString& text) { _queue->add(text); }

// Takes a position but removes by id. An empty position, or a removal the queue turns down, ends
// the call with selection and focus as they were. `item` is not used after the removal, since the
// entry it points to may be gone by then.
void App::remove_url_at(int position) {
    const LinkItem* item = link_items.at(position);
    if (item == nullptr || !_queue->remove(item->id)) {
        return;
    }
    // The keyboard goes on from where the link was: the next row, else the link field.
    const bool keyboard_in_list = focusWidget() == nullptr || focusWidget() == w.queue_scroll.data();
    if (w.queue_scroll && !link_items.empty()) {
        // The following link has moved up into the freed position, so the same number selects it;
        // only the last row needs the limit. With two links left, removing position 0 selects row
        // 0, and removing position 2 gives min(2, 1) = 1.
        const int next = std::min(position, link_items.size() - 1);
        w.queue_scroll->setCurrentIndex(w.queue_scroll->model()->index(next, 0));
        // Focus moves only if the list had it or no widget did, so someone typing in the link
        // field is not interrupted.
        if (keyboard_in_list) {
            w.queue_scroll->setFocus(Qt::OtherFocusReason);
        }
    } else if (w.url_entry && keyboard_in_list) {
        w.url_entry->setFocus(Qt::OtherFocusReason);
    }
}

void App::clear_url() {
    set_url_text(QString());
    set_small_status(t(u"url_cleared"_s));
}

void App::clear_queue() { _queue->clear(); }

// The row's model decides what the press means, so one callback serves retrying, choosing from a
// list and reading the whole list. Link and button are looked up by the same position:
// `link_items` and the model must keep the same order.
void App::press_row_button(int position) {
    const LinkItem* item = link_items.at(position);
    if (item == nullptr) {
        return;
    }
    switch (_queue->model().row(position).button) {
    case RowModel::Button::Retry:
        _queue->retry(item->id);
        break;
    case RowModel::Button::Choose:
        _queue->choose_from_list(item->id);
        break;
    case RowModel::Button::WholeList:
        _queue->read_whole_list(item->id);
        break;
    case RowModel::Button::None:
        break;
    }
}

// Hands the entries picked in the dialog back to the queue under the link's id, not its position,
// since rows can shift in the meantime. The captures are by value, so the callback does not lean
// on this call's parameters.
void App::offer_list_choice(LinkId link, const MediaListPtr& list, bool keep_row) {
    if (!list) {
        return;
    }
    dialogs::open_list_choice(this, list, style, _settings->language_mode(),
                              [this, link, list, keep_row](const std::vector<int>& numbers) {
                                  _queue->take_entries(link, *list, numbers, keep_row);
                              });
}

void App::show_failed_links() {
    const auto notice = failed_links_notice(link_items.items(), _settings->language_mode());
    // Links that failed for a tool the program can get: the notice offers to get it.
    QStringList tools;
    const QStringList missing = _tools->missing();
    for (const QString& name : tools_missing_in_failures(link_items.items())) {
        // A tool a link failed for may have been installed since. If the failures name two tools
        // and one is still missing, only that one is offered.
        if (missing.contains(name)) {
            tools << name;
        }
    }
    // Past this check `notice` holds a value and at least one tool can be offered, which the
    // dialog below relies on.
    if (!notice || tools.isEmpty()) {
        show_error_dialog(notice ? *notice : t(u"no_failed_links"_s));
        return;
    }
    dialogs::show_error_dialog(this, t(u"dialog_detail"_s), *notice, style, _settings->language_mode(),
                               asset_paths.icon_path, [this, tools](QWidget* frame) {
                                   QPushButton* get = make_button(
                                       frame, tools_offer_text(*_tools, tools, _settings->language_mode()),
                                       pop_up_button_look(style, true, 6), 0, 30);
                                   get->setObjectName(u"get_missing_tools"_s);
                                   get->setAutoDefault(false);
                                   // The click comes after this builder has returned, so `tools`
                                   // is copied into the handler. The notice closes before the
                                   // offer opens, which keeps the two from stacking.
                                   connect(get, &QPushButton::clicked, this, [this, get, tools] {
                                       get->window()->close();
                                       offer_tools(tools);
                                   });
                                   return get;
                               });
}

void App::set_item_quality(int position, const QString& label) {
    if (const LinkItem* item = link_items.at(position)) {
        _queue->choose_quality(item->id, label);
    }
}

// A link without a thumbnail asks the cache for an empty path.
QImage App::queue_preview_image(const LinkItem& item) {
    // Decoded once per preview file and style, then shared by every paint of the row.
    return _previews->get(item.thumbnail_path.value_or(QString()), style, _settings->visual_style_mode());
}

void App::refresh_queue_ui() { _queue->refresh_rows(); }

// Builds the list inside `frame`, which must already have a layout. The row callbacks carry only
// positions, and the handlers look the link up again at each call, so a position that no longer
// holds a link does nothing.
void App::build_queue_list(QWidget* frame) {
    auto* view = new QueueListView(frame);
    view->setObjectName(u"queue_scroll"_s);
    view->viewport()->setObjectName(u"queue_list"_s);
    // The list paints the box's own colour: nothing behind it shows through.
    QPalette list_palette = view->palette();
    // Both roles get the colour, so the fill is the same whichever of them the viewport uses as
    // its background.
    list_palette.setColor(QPalette::Base, QColor(style.inner));
    list_palette.setColor(QPalette::Window, QColor(style.inner));
    view->setPalette(list_palette);
    view->viewport()->setPalette(list_palette);
    view->viewport()->setAutoFillBackground(true);

    auto* delegate = new QueueRowDelegate(style, _settings->visual_style_mode(), view);
    QueueRowDelegate::Actions actions;
    actions.choose_quality = [this](int position, const QString& label) { set_item_quality(position, label); };
    actions.retry = [this](int position) { press_row_button(position); };
    actions.remove = [this](int position) { remove_url_at(position); };
    actions.open_combo = [view](const QModelIndex& index) { view->open_combo(index); };
    delegate->set_actions(actions);
    // A row being painted may have lost its link already; it then gets an empty image.
    delegate->set_preview_source([this](const RowModel& row) {
        const LinkItem* item = link_items.at(row.position);
        return item != nullptr ? queue_preview_image(*item) : QImage();
    });
    view->set_row_delegate(delegate);
    view->on_remove = [this](int position) { remove_url_at(position); };
    view->on_retry = [this](int position) { press_row_button(position); };
    // The model stays the queue's own, as a Qt view does not take ownership of it. Rebuilding the
    // window therefore drops the view and leaves the links.
    view->setModel(&_queue->model());
    view->set_empty_text(t(u"queue_empty"_s), style.muted);
    frame->layout()->addWidget(view);
    w.queue_scroll = view;
    w.queue_list = view->viewport();
}

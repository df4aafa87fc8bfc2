// Building the window: every card, row and control, from the palette in force.
#include "ui/window/app.h"

#include "ui/queue_list/link_drop_filter.h"
#include "ui/queue_list/queue_list_view.h"
#include "ui/styles/widget_styles.h"
#include "ui/widgets/canvas_progress_bar.h"
#include "ui/widgets/glass_background.h"
#include "ui/widgets/grid_place.h"
#include "ui/widgets/led_borders.h"
#include "ui/widgets/picture_file.h"
#include "ui/widgets/rounded_frame.h"
#include "ui/widgets/status_chip.h"
#include "ui/widgets/style_slider.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// The queue list never gets lower than this, whatever the screen.
constexpr int QUEUE_LIST_MIN_HEIGHT = 150;
// The status line under the big button wraps at this width.
constexpr int STATUS_LINE_WIDTH = 340;
// Distance of the action panel's scroll area from the panel's edge; the rows inside keep their
// usual spacing from the edge (it is taken off theirs).
constexpr int PANEL_SCROLL_INSET = 8;
// Comes to 10: the scroll area already stands 8 pixels in from the panel's edge, so a row padded
// by 10 inside it starts 18 pixels from the edge, level with the 18 used in the other cards.
// Change the inset and this follows by itself.
constexpr int PANEL_PAD = 18 - PANEL_SCROLL_INSET;
// 4,194,304 characters, about 128 times the field's usual limit.
constexpr int URL_FIELD_MAX_CHARS = 4 * 1024 * 1024;

// The frame belongs to `parent` through Qt's object tree, so callers never delete it; the pointers
// kept in `w` merely watch it. The object name is set here so that a card can be found by name.
RoundedFrame* card(QWidget* parent, const QString& name, int radius, const QString& fill,
                   const QString& border) {
    auto* frame = new RoundedFrame(parent, radius, fill, border, 1);
    frame->setObjectName(name);
    return frame;
}

// `parent` may be null, as in build_action_panel, where the scroll area takes ownership straight
// afterwards. The name can matter to behaviour: eventFilter recognises the title's wrapper by it.
QWidget* transparent(QWidget* parent, const QString& name) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(name);
    widget->setAttribute(Qt::WA_TranslucentBackground);
    return widget;
}

// Shows `value` in the combo; a stored value the list does not offer is still shown as it is.
void show_in_combo(QComboBox* combo, const QString& value) {
    // The match is exact and case-sensitive, so a value that differs in case counts as not
    // offered.
    int index = combo->findText(value);
    if (index < 0) {
        combo->addItem(value);
        // The new entry went in at the end. With three formats on offer, an unlisted value becomes
        // entry 3 and is selected like the others.
        index = combo->count() - 1;
    }
    // Selecting by code does not emit textActivated, the signal the combos here are connected to.
    // Showing a value therefore never counts as a choice and cannot write back to the setting.
    if (combo->currentIndex() != index) {
        combo->setCurrentIndex(index);
    }
}

// Style sheet shared by the two read-only text boxes. `type` is the class selector, so it must
// name the widget's own class or a base of it; a wrong name raises no error and leaves the box
// unstyled. The remaining colours come from the palette, as text copied in at this moment.
QString box_style(const QString& type, const StylePalette& s, const QString& fill, int radius) {
    return type + u" { background: "_s + fill + u"; color: "_s + s.entry_text + u"; border: 1px solid "_s +
           s.border + u"; border-radius: "_s + QString::number(radius) +
           u"px; padding: 6px; selection-background-color: "_s + s.primary + u"; }"_s;
}

} // namespace

// Builds a complete set of widgets and then brings it in line with the present state. The cards
// come first because the later steps reach them through `w`: tab order, glass, LED borders, hidden
// cards and finally the queue's display. It relies on _queue, _led and _settings, so the
// constructor calls it after making those.
void App::build_ui() {
    const StylePalette& s = style;
    // Lets go of the previous build's pointers without deleting any widget. Until the builders
    // fill them again the fields are null, which is why code such as show_queue_state tests each
    // one before use.
    w = MainWidgets{};

    auto* canvas = new QWidget(this);
    canvas->setObjectName(u"bg_canvas"_s);
    canvas->setAutoFillBackground(true);
    QPalette pal = canvas->palette();
    pal.setColor(QPalette::Window, QColor(s.canvas_bg));
    canvas->setPalette(pal);
    w.bg_canvas = canvas;
    setCentralWidget(canvas);
    // The builders get their grid back with layout() and a static_cast, so the grid has to be on
    // its widget before they are called. The same holds for `body` below.
    auto* grid = bare_grid(canvas);
    grid->setColumnStretch(0, 1);
    // The body's row takes the spare height and the header keeps its own.
    grid->setRowStretch(1, 1);

    build_header(canvas);

    auto* body = transparent(canvas, u"main"_s);
    grid_place(grid, body, 1, 0, {18, 18, 0, 18}, Sticky::Fill);
    auto* body_grid = bare_grid(body);
    // The left column and the action panel share the width 3 to 2: of 1000 pixels, about 600 and
    // 400, as far as their minimum widths allow.
    body_grid->setColumnStretch(0, 3);
    body_grid->setColumnStretch(1, 2);
    // The queue card takes the extra height, so a taller window shows more rows; the result card
    // below it is never shown.
    body_grid->setRowStretch(1, 1);

    // The first three fill rows 0, 1 and 2 of the left column; the action panel stands beside them
    // in the right one.
    build_input_card(body);
    build_queue_card(body);
    build_result_card(body);
    build_action_panel(body);

    // Has to follow all four builders: a field that is still null is passed over and would be
    // missing from the Tab chain.
    set_reading_order();
    // Typing or pasting goes straight into the URL field.
    w.url_entry->setFocus();

    // Finishing steps.
    _glass = std::make_unique<GlassBackground>(this, canvas, style, asset_paths.background_path);
    _glass->setup_panel_backgrounds(w.header_frame, w.input_card, w.queue_card, w.right_panel);
    // The LED borders run on the panels the glass lists, so the list is read after the glass has
    // been given its cards. QPointer turns null when a rebuild deletes a frame, so no dead pointer
    // stays behind.
    std::vector<QPointer<RoundedFrame>> panels;
    for (const auto& panel_spec : _glass->panel_specs()) {
        panels.push_back(panel_spec.panel);
    }
    _led->set_panels(panels, style);
    start_led_effect();
    apply_media_mode_ui();
    _queue->set_looks(style, _settings->visual_style_mode()); // every row in this build's colours
    refresh_panels();
    _glass->schedule_update(80);
    // Comes last because the new widgets know nothing of a run in progress: this fills in the
    // status, count and bar and locks what a run locks. The new big button has no "look_state"
    // yet, which reads as an empty string and differs from a state such as "idle", so its look is
    // applied even when its text already matches.
    show_queue_state();
}

// Fills row 0 of the canvas's grid. Inside, the icon, title, language combo, style switch, LED
// button and help button take columns 0 to 5. `canvas` must already carry a QGridLayout, since the
// cast below does not check it.
void App::build_header(QWidget* canvas) {
    const StylePalette& s = style;
    auto* grid = static_cast<QGridLayout*>(canvas->layout());
    auto* header = card(canvas, u"header_frame"_s, 18, s.panel, s.border);
    w.header_frame = header;
    grid_place(grid, header, 0, 0, {18, 18, 18, 10}, Sticky::Stretch);
    auto* hg = bare_grid(header);
    // The title's column takes the spare width, which pushes the controls to the right edge.
    hg->setColumnStretch(1, 1);

    auto* icon_box = card(header, u"icon_box"_s, 16, s.inner_alt, s.accent);
    icon_box->setFixedSize(64, 64);
    auto* icon_layout = new QVBoxLayout(icon_box);
    icon_layout->setContentsMargins(0, 0, 0, 0);
    QImage picture;
    // A missing file and one that cannot be read end the same way: the picture stays null and the
    // "DL" label takes its place. The assignment sits inside the condition so that reading is
    // tried only when the file exists.
    if (QFileInfo::exists(asset_paths.header_icon_path) &&
        !(picture = read_picture_file(asset_paths.header_icon_path)).isNull()) {
        // The aspect ratio is ignored, so a picture that is not square is stretched. At 52 pixels
        // in the 64-pixel box it leaves 6 on each side.
        _header_icon_image = picture.convertToFormat(QImage::Format_RGBA8888)
                                 .scaled(52, 52, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        auto* label = new QLabel(icon_box);
        label->setObjectName(u"header_icon"_s);
        label->setPixmap(QPixmap::fromImage(_header_icon_image));
        label->setFixedSize(52, 52);
        icon_layout->addWidget(label, 0, Qt::AlignCenter);
    } else {
        auto* label = make_label(icon_box, u"DL"_s, s.accent, 24, true);
        label->setObjectName(u"header_dl"_s);
        label->setAlignment(Qt::AlignCenter);
        icon_layout->addWidget(label, 0, Qt::AlignCenter);
    }
    grid_place(hg, icon_box, 0, 0, Pad::all(16), Sticky::Center);

    auto* title_wrap = transparent(header, u"title_wrap"_s);
    auto* tv = new QVBoxLayout(title_wrap);
    tv->setContentsMargins(0, 0, 0, 0);
    tv->setSpacing(0);
    tv->addWidget(make_label(title_wrap, u"Orlume Quillmere"_s, s.text, 28, true));
    auto* subtitle = make_label(title_wrap, theme_subtitle(), s.muted, 14, false);
    subtitle->setObjectName(u"subtitle_label"_s);
    subtitle->setWordWrap(true);
    // Holds until the wrapper is first resized; from then on eventFilter sets the limit from the
    // wrapper's width.
    subtitle->setMaximumWidth(520);
    subtitle->setContentsMargins(0, 3, 0, 0);
    tv->addWidget(subtitle);
    w.subtitle_label = subtitle;
    // The window watches the wrapper for resizes and knows it by the name "title_wrap". Renaming
    // the widget without changing eventFilter would leave the subtitle at its starting width.
    title_wrap->installEventFilter(this);
    grid_place(hg, title_wrap, 0, 1, {0, 16, 14, 14}, Sticky::Stretch);

    // Both entries use the same translated texts as language_name(), so the configured language is
    // found among them. If the two went apart, show_in_combo would add a third entry.
    auto* language = make_combo(header, {t(u"spanish"_s), t(u"english"_s)}, combo_style(s), 12, 104, 38);
    language->setObjectName(u"language_combo"_s);
    show_in_combo(language, language_name());
    // Passes on the text as displayed, not a language code, and fires for the user's choice alone;
    // the selection made just above does not trigger it.
    connect(language, &QComboBox::textActivated, this,
            [this](const QString& entry) { change_language(entry); });
    w.language_combo = language;
    grid_place(hg, language, 0, 2, {0, 12, 18, 18}, Sticky::Right);

    // Opens on the stored style value, but hands a label to the callback. It keeps its own copy of
    // the palette, so a later change to `style` does not reach this widget.
    auto* slider = new StyleSlider(
        header, _settings->visual_style_mode(), [this](const QString& label) { change_visual_style(label); },
        s);
    slider->setObjectName(u"style_switch"_s);
    w.style_switch = slider;
    grid_place(hg, slider, 0, 3, {0, 12, 18, 18}, Sticky::Right);

    // Read once, while building: the primary colours mark the effect as switched on, the secondary
    // ones as off.
    const bool on = _settings->led_effect_enabled();
    auto* led = make_button(header, u"LED"_s,
                            ButtonLook{on ? s.primary : s.secondary,
                                       on ? s.primary_hover : s.secondary_hover,
                                       {},
                                       12,
                                       filled_button_style(s)},
                            62, 38);
    led->setObjectName(u"led_button"_s);
    connect(led, &QPushButton::clicked, this, [this] { toggle_led_effect(); });
    w.led_button = led;
    grid_place(hg, led, 0, 4, {0, 12, 18, 18}, Sticky::Right);

    auto* help =
        make_button(header, t(u"help"_s),
                    ButtonLook{s.secondary, s.secondary_hover, {}, 12, filled_button_style(s)}, 92, 38);
    help->setObjectName(u"help_button"_s);
    connect(help, &QPushButton::clicked, this, [this] { show_help(); });
    w.help_button = help;
    grid_place(hg, help, 0, 5, {0, 18, 18, 18}, Sticky::Right);
}

// Fills row 0 of the left column with three rows: the heading, the link field with its buttons,
// and the status chip beside the queue buttons. The buttons merely forward to the window's
// methods; show_queue_state later enables or disables them as the run requires.
void App::build_input_card(QWidget* body) {
    const StylePalette& s = style;
    auto* body_grid = static_cast<QGridLayout*>(body->layout());
    auto* input = card(body, u"input_card"_s, 18, s.panel, s.border);
    w.input_card = input;
    grid_place(body_grid, input, 0, 0, {0, 10, 0, 10}, Sticky::Stretch);
    auto* ig = bare_grid(input);
    ig->setColumnStretch(0, 1);
    grid_place(ig, make_label(input, t(u"add_links"_s), s.text, 18, true), 0, 0, {18, 18, 16, 8},
               Sticky::Left);

    auto* url_bar = card(input, u"url_bar"_s, 14, s.panel_soft, s.border);
    grid_place(ig, url_bar, 1, 0, {18, 18, 0, 10}, Sticky::Stretch);
    auto* ug = bare_grid(url_bar);
    ug->setColumnStretch(0, 1);

    auto* entry = new QLineEdit(url_bar);
    entry->setObjectName(u"url_entry"_s);
    entry->setFixedHeight(52);
    entry->setPlaceholderText(t(u"url_placeholder"_s));
    // A paste of thousands of links must reach the queue whole: the field's usual limit (32,767
    // characters, about a thousand links) would cut the list and queue a broken last link.
    entry->setMaxLength(URL_FIELD_MAX_CHARS);
    entry->setStyleSheet(u"QLineEdit { background: "_s + s.inner + u"; color: "_s + s.entry_text +
                         u"; border: 1px solid "_s + s.border +
                         u"; border-radius: 16px; padding: 0 12px; "
                         u"selection-background-color: "_s +
                         s.primary + u"; }"_s);
    // The style sheet above sets no placeholder colour, so it is given through the palette.
    QPalette ep = entry->palette();
    ep.setColor(QPalette::PlaceholderText, QColor(s.disabled_text));
    entry->setPalette(ep);
    // Takes back text kept while there was no field (see set_url_text) and empties the store, so
    // that an old text cannot return at the next build. The length limit is raised before this
    // because setText cuts to the limit in force.
    entry->setText(std::exchange(_url_between_builds, QString()));
    // Drops land on the window, which queues their links; the field would only insert the text.
    entry->setAcceptDrops(false);
    w.url_entry = entry;
    grid_place(ug, entry, 0, 0, {12, 10, 12, 12}, Sticky::Stretch);

    auto* paste = make_button(
        url_bar, t(u"paste"_s),
        ButtonLook{s.glass_button, s.secondary_hover, s.glass_highlight, 12, soft_button_style(s)}, 92, 42);
    paste->setObjectName(u"paste_button"_s);
    connect(paste, &QPushButton::clicked, this, [this] { paste_url(); });
    w.paste_button = paste;
    grid_place(ug, paste, 0, 1, {0, 10, 12, 12}, Sticky::Center);

    auto* add = make_button(
        url_bar, t(u"add"_s),
        ButtonLook{s.primary, s.primary_hover, s.glass_highlight, 12, filled_button_style(s)}, 92, 42);
    add->setObjectName(u"add_button"_s);
    connect(add, &QPushButton::clicked, this, [this] { add_url_from_entry(); });
    w.add_button = add;
    grid_place(ug, add, 0, 2, {0, 10, 12, 12}, Sticky::Center);

    auto* clear = make_button(
        url_bar, t(u"clear"_s),
        ButtonLook{s.glass_button, s.secondary_hover, s.border, 12, soft_button_style(s)}, 92, 42);
    clear->setObjectName(u"clear_button"_s);
    connect(clear, &QPushButton::clicked, this, [this] { clear_url(); });
    w.clear_button = clear;
    grid_place(ug, clear, 0, 3, {0, 12, 12, 12}, Sticky::Center);

    auto* state_row = card(input, u"state_row"_s, 14, s.inner, s.border);
    grid_place(ig, state_row, 2, 0, {18, 18, 0, 16}, Sticky::Stretch);
    auto* sg = bare_grid(state_row);
    // The chip on the left takes all the room the buttons on the right leave.
    sg->setColumnStretch(0, 1);
    // A long report ("2 links added, 1 already queued, …") wraps inside the pill, never cut; a
    // short one stays on one line.
    auto* chip = new StatusChip(state_row);
    chip->setObjectName(u"small_status_chip"_s);
    // A QLabel selector matches classes derived from it too, which is how it reaches the
    // StatusChip.
    chip->setStyleSheet(u"QLabel { background: "_s + s.chip + u"; color: "_s + s.muted +
                        u"; border-radius: 13px; padding: 6px 14px; }"_s);
    // The field is typed as a plain QLabel, but show_queue_state casts it back to StatusChip
    // before writing. Any other kind of label put here would stay without text and raise no error.
    w.small_status_chip = chip;
    grid_place(sg, chip, 0, 0, Pad::all(14), Sticky::Left);

    auto* actions = transparent(state_row, u"actions_row"_s);
    auto* ah = new QHBoxLayout(actions);
    ah->setContentsMargins(0, 0, 0, 0);
    ah->setSpacing(8);
    auto* failed = make_button(
        actions, t(u"failed"_s),
        ButtonLook{s.danger, s.danger_hover, s.glass_highlight, 12, filled_button_style(s)}, 110, 0);
    failed->setObjectName(u"failed_button"_s);
    connect(failed, &QPushButton::clicked, this, [this] { show_failed_links(); });
    w.failed_button = failed;
    auto* clear_links =
        make_button(actions, t(u"clear_queue"_s),
                    ButtonLook{s.secondary, s.secondary_hover, s.border, 12, filled_button_style(s)}, 110, 0);
    clear_links->setObjectName(u"clear_queue_button"_s);
    connect(clear_links, &QPushButton::clicked, this, [this] { clear_queue(); });
    w.clear_queue_button = clear_links;
    ah->addWidget(failed);
    ah->addWidget(clear_links);
    grid_place(sg, actions, 0, 2, {0, 12, 10, 10}, Sticky::Right);
}

// Fills row 1 of the left column, the one that stretches. Within the card the list's row stretches
// in turn, so extra window height ends up as visible queue rows while the heading and the two
// buttons keep their height.
void App::build_queue_card(QWidget* body) {
    const StylePalette& s = style;
    auto* body_grid = static_cast<QGridLayout*>(body->layout());
    auto* queue = card(body, u"queue_card"_s, 18, s.panel, s.border);
    w.queue_card = queue;
    grid_place(body_grid, queue, 1, 0, {0, 10, 0, 10}, Sticky::Fill);
    auto* qg = bare_grid(queue);
    qg->setColumnStretch(0, 1);
    qg->setRowStretch(1, 1);

    auto* header = transparent(queue, u"queue_header"_s);
    auto* hg = bare_grid(header);
    hg->setColumnStretch(0, 1);
    grid_place(hg, make_label(header, t(u"queue_title"_s), s.text, 18, true), 0, 0, {}, Sticky::Left);
    // Starts with the controller's present text, so a rebuild with links in the queue shows the
    // right count from the start.
    auto* count = make_label(header, _queue->display().count_label, s.muted);
    count->setObjectName(u"queue_count_label"_s);
    w.queue_count_label = count;
    grid_place(hg, count, 0, 1, {}, Sticky::Right);
    grid_place(qg, header, 0, 0, {18, 18, 16, 8}, Sticky::Stretch);

    auto* list_frame = card(queue, u"queue_scroll_frame"_s, 14, s.inner, s.border);
    // 340 pixels when there is room; on a low screen it gives way so every control stays visible.
    list_frame->setMinimumHeight(QUEUE_LIST_MIN_HEIGHT);
    list_frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* lf = new QVBoxLayout(list_frame);
    lf->setContentsMargins(4, 4, 4, 4);
    // The list itself is made there; set_reading_order later expects it in w.queue_scroll.
    build_queue_list(list_frame);
    grid_place(qg, list_frame, 1, 0, {18, 18, 0, 10}, Sticky::Fill);

    auto* aux = transparent(queue, u"aux_buttons_row"_s);
    auto* ag = bare_grid(aux);
    ag->setColumnStretch(0, 1);
    ag->setColumnStretch(1, 1);
    const ButtonLook glass{s.glass_button, s.secondary_hover, s.border, 10, soft_button_style(s)};
    auto* details = make_button(aux, t(u"details_button"_s), glass, 0, 36);
    details->setObjectName(u"details_toggle"_s);
    connect(details, &QPushButton::clicked, this, [this] { toggle_details(); });
    w.details_toggle = details;
    grid_place(ag, details, 0, 0, {0, 8, 0, 0}, Sticky::Stretch);
    auto* log_toggle = make_button(aux, t(u"log_button"_s), glass, 0, 36);
    log_toggle->setObjectName(u"log_toggle"_s);
    connect(log_toggle, &QPushButton::clicked, this, [this] { toggle_log(); });
    w.log_toggle = log_toggle;
    grid_place(ag, log_toggle, 0, 1, {8, 0, 0, 0}, Sticky::Stretch);
    grid_place(qg, aux, 2, 0, {18, 18, 0, 18}, Sticky::Stretch);
}

// Built although it stays hidden, because its info box is where set_info_text puts the details
// text. Without the box, those updates would be dropped silently.
void App::build_result_card(QWidget* body) {
    const StylePalette& s = style;
    auto* body_grid = static_cast<QGridLayout*>(body->layout());
    auto* result = card(body, u"result_card"_s, 18, s.panel, s.border);
    w.result_card = result;
    grid_place(body_grid, result, 2, 0, {0, 10, 0, 0}, Sticky::Fill);
    auto* rg = bare_grid(result);
    rg->setColumnStretch(0, 1);
    rg->setRowStretch(1, 1);
    grid_place(rg, make_label(result, t(u"active_result"_s), s.text, 18, true), 0, 0, {18, 18, 16, 8},
               Sticky::Left);
    auto* info = new QPlainTextEdit(result);
    info->setObjectName(u"info_box"_s);
    info->setReadOnly(true);
    info->setMinimumHeight(150);
    info->setStyleSheet(box_style(u"QPlainTextEdit"_s, s, s.inner, 14));
    // Set before set_info_text is called below, which writes through this field and does nothing
    // while it is null.
    w.info_box = info;
    grid_place(rg, info, 1, 0, {18, 18, 0, 18}, Sticky::Fill);
    set_info_text(t(u"active_result_empty"_s));
}

// Fills the right column. The rows of its inner grid are the heading, status line, big button,
// progress bar, folder buttons and settings box, 0 to 5, with the hidden log card further down at
// row 8.
void App::build_action_panel(QWidget* body) {
    const StylePalette& s = style;
    auto* body_grid = static_cast<QGridLayout*>(body->layout());
    auto* panel = card(body, u"right_panel"_s, 18, s.panel, s.border);
    w.right_panel = panel;
    // Spans three rows, so the panel runs the full height beside the input, queue and result
    // cards.
    grid_place(body_grid, panel, 0, 1, {}, Sticky::Fill, 3, 1);
    // On a low screen the panel's contents scroll instead of being cut off. The scroll area sits
    // clear of the rounded border, so the border's changes never repaint it.
    auto* panel_layout = new QVBoxLayout(panel);
    panel_layout->setContentsMargins(PANEL_SCROLL_INSET, PANEL_SCROLL_INSET, PANEL_SCROLL_INSET,
                                     PANEL_SCROLL_INSET);
    auto* scroller = new QScrollArea(panel);
    scroller->setObjectName(u"right_scroll"_s);
    scroller->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width and scrolls once it needs more height. With the
    // horizontal bar off, rows wider than the viewport could not be scrolled into view.
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    scroller->viewport()->setAutoFillBackground(false);
    // Keeps the scroll area from being a Tab stop of its own between the controls.
    scroller->setFocusPolicy(Qt::NoFocus);
    // Made without a parent because setWidget on the next line gives it to the scroll area, which
    // then deletes it.
    auto* content = transparent(nullptr, u"right_content"_s);
    scroller->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turns it on: the glass must show through
    panel_layout->addWidget(scroller);
    auto* pg = bare_grid(content);
    pg->setColumnStretch(0, 1);
    // Nothing is placed in row 6. It soaks up the spare height, so the rows above stay together at
    // the top instead of spreading out.
    pg->setRowStretch(6, 1);

    grid_place(pg, make_label(content, t(u"quick_action"_s), s.text, 18, true), 0, 0,
               {PANEL_PAD, PANEL_PAD, 16 - PANEL_SCROLL_INSET, 6}, Sticky::Left);
    auto* status = make_label(content, QString(), s.muted);
    status->setObjectName(u"status_label"_s);
    status->setWordWrap(true);
    // The fixed width also serves show_queue_state, which works out the label's height from its
    // maximumWidth. Without a limit that would be Qt's huge default, and a text wrapped over three
    // lines would get the height of one.
    status->setFixedWidth(STATUS_LINE_WIDTH);
    status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    w.status_label = status;
    grid_place(pg, status, 1, 0, {PANEL_PAD, PANEL_PAD, 0, 10}, Sticky::Left);

    // A starting look, which show_queue_state replaces with the text and colours of the current
    // state at the end of build_ui.
    ButtonLook big_look{s.secondary, s.secondary_hover, s.glass_highlight, 16, filled_button_style(s), 24,
                        true};
    auto* big = make_button(content, t(u"add_link_action"_s), big_look, 0, 96);
    big->setObjectName(u"big_action_button"_s);
    // One connection serves every state, because primary_action looks the state up at the moment
    // of the click: "idle" adds the field's link, "ready" or "error" starts a run, "downloading"
    // stops it and "downloaded" opens the folder.
    connect(big, &QPushButton::clicked, this, [this] { primary_action(); });
    w.big_action_button = big;
    grid_place(pg, big, 2, 0, {PANEL_PAD, PANEL_PAD, 0, 14}, Sticky::Stretch);

    auto* progress_wrap = transparent(content, u"progress_wrap"_s);
    auto* wg = bare_grid(progress_wrap);
    wg->setColumnStretch(0, 1);
    auto* bar =
        new CanvasProgressBar(progress_wrap, 18, s.progress_bg, s.progress_fill, s.progress_text, s.panel);
    bar->setObjectName(u"progress"_s);
    bar->set_alternative_text_color(s.text);
    bar->set(0.0);
    w.progress = bar;
    wg->addWidget(bar, 0, 0);
    grid_place(pg, progress_wrap, 3, 0, {PANEL_PAD, PANEL_PAD, 0, 12}, Sticky::Stretch);

    auto* folder_row = card(content, u"folder_row"_s, 14, s.inner, s.border);
    auto* fg = bare_grid(folder_row);
    fg->setColumnStretch(0, 1);
    fg->setColumnStretch(1, 1);
    const ButtonLook glass{s.glass_button, s.secondary_hover, s.border, 10, soft_button_style(s)};
    auto* folder = make_button(folder_row, t(u"folder"_s), glass, 0, 38);
    folder->setObjectName(u"folder_button"_s);
    connect(folder, &QPushButton::clicked, this, [this] { choose_download_dir(); });
    w.folder_button = folder;
    grid_place(fg, folder, 0, 0, {12, 6, 12, 12}, Sticky::Stretch);
    auto* open = make_button(folder_row, t(u"open"_s), glass, 0, 38);
    open->setObjectName(u"open_folder_button"_s);
    connect(open, &QPushButton::clicked, this, [this] { open_download_dir(); });
    w.open_folder_button = open;
    grid_place(fg, open, 0, 1, {6, 12, 12, 12}, Sticky::Stretch);
    grid_place(pg, folder_row, 4, 0, {PANEL_PAD, PANEL_PAD, 0, 14}, Sticky::Stretch);

    auto* settings_box = card(content, u"settings"_s, 14, s.inner, s.border);
    auto* sg = bare_grid(settings_box);
    sg->setColumnStretch(1, 1);
    // One settings row as data: pointers to the getter, setter and change signal in SettingsState
    // let a single loop build and connect the three combos. `field` points into `w`, so the loop
    // also records the combo there.
    struct Row {
        const char* label;
        const QString& (SettingsState::*value)() const;
        void (SettingsState::*set)(const QString&);
        void (SettingsState::*changed)();
        // These texts are both what the combo displays and what the setter receives, as
        // textActivated goes straight to it. Translating or rewording one would change the stored
        // value.
        QStringList values;
        QPointer<QComboBox>* field;
        const char* name;
        Pad label_pad;
        Pad combo_pad;
    };
    // The order here is the order on screen. A new setting needs an entry here and, to be reached
    // by Tab in the right place, one in set_reading_order.
    const Row rows[] = {
        {"format",
         &SettingsState::media_mode,
         &SettingsState::set_media_mode,
         &SettingsState::media_mode_changed,
         {u"mp4"_s, u"mp3"_s, u"jpeg"_s},
         &w.media_combo,
         "media_combo",
         {14, 8, 14, 8},
         {0, 14, 14, 8}},
        {"quality",
         &SettingsState::quality_mode,
         &SettingsState::set_quality_mode,
         &SettingsState::quality_mode_changed,
         {u"best"_s, u"1080p_or_less"_s, u"720p_or_less"_s, u"480p_or_less"_s},
         &w.quality_combo,
         "quality_combo",
         {14, 8, 8, 8},
         {0, 14, 8, 8}},
        {"access",
         &SettingsState::cookies_mode,
         &SettingsState::set_cookies_mode,
         &SettingsState::cookies_mode_changed,
         {u"auto"_s, u"sin_cookies"_s, u"firefox"_s, u"chrome"_s, u"edge"_s, u"brave"_s, u"opera"_s},
         &w.cookies_combo,
         "cookies_combo",
         {14, 8, 8, 14},
         {0, 14, 8, 14}},
    };
    int r = 0;
    for (const Row& row : rows) {
        grid_place(sg, make_label(settings_box, t(QString::fromLatin1(row.label)), s.text), r, 0,
                   row.label_pad, Sticky::Left);
        auto* combo = make_combo(settings_box, row.values, combo_style(s), 12, 0, 36);
        combo->setObjectName(QString::fromLatin1(row.name));
        // The combo shows the setting, whoever changes it; a choice changes the setting.
        SettingsState* settings = _settings.get();
        show_in_combo(combo, (settings->*row.value)());
        // The combo is the connection's context, so the link ends when a rebuild deletes the
        // combo, while the settings live on. The getter is copied into the lambda because `rows`
        // is gone once this method returns, long before the signal may come.
        connect(settings, row.changed, combo,
                [combo, settings, get = row.value] { show_in_combo(combo, (settings->*get)()); });
        // Picking "mp3" calls set_media_mode("mp3"). When the change signal comes back,
        // show_in_combo finds that entry already current and leaves it, so the two connections do
        // not chase each other.
        connect(combo, &QComboBox::textActivated, settings, row.set);
        *row.field = combo;
        grid_place(sg, combo, r, 1, row.combo_pad, Sticky::Stretch);
        ++r;
    }
    // `r` is 3 by now, one past the last combo, so the switches start on the first free row.
    build_settings_toggles(settings_box, r);
    grid_place(pg, settings_box, 5, 0, {PANEL_PAD, PANEL_PAD, 0, 14}, Sticky::Stretch);

    build_log_card(content);
}

// `panel` is the scroll area's content, not the outer panel: the cast needs the grid that
// build_action_panel put on it.
void App::build_log_card(QWidget* panel) {
    const StylePalette& s = style;
    auto* pg = static_cast<QGridLayout*>(panel->layout());
    auto* log_card = card(panel, u"log_card"_s, 14, s.inner, s.border);
    w.log_card = log_card;
    auto* lg = bare_grid(log_card);
    lg->setColumnStretch(0, 1);
    lg->setRowStretch(1, 1);
    grid_place(lg, make_label(log_card, t(u"log"_s), s.text, 16, true), 0, 0, {14, 14, 12, 8}, Sticky::Left);
    auto* box = new QTextEdit(log_card);
    box->setObjectName(u"log_box"_s);
    box->setReadOnly(true);
    box->setAcceptRichText(false);
    box->setMinimumHeight(160);
    box->setStyleSheet(box_style(u"QTextEdit"_s, s, s.inner_alt, 12));
    // flush_log hands this box to the log view, which moves the waiting lines into it slice by
    // slice.
    w.log_box = box;
    grid_place(lg, box, 1, 0, {14, 14, 0, 14}, Sticky::Fill);
    grid_place(pg, log_card, 8, 0, {PANEL_PAD, PANEL_PAD, 0, 18}, Sticky::Fill);
}

// Qt layouts give hidden widgets no room, so the queue card and the panel's empty row gain the
// height. An explicit hide also holds when the parent is shown later, so calling it before the
// window appears is enough.
void App::refresh_panels() {
    // The result and log cards stay built (they hold the texts the pop-ups show) but out of sight.
    for (QWidget* cardw : {static_cast<QWidget*>(w.result_card), static_cast<QWidget*>(w.log_card)}) {
        if (cardw != nullptr) {
            cardw->hide();
        }
    }
}

// Called once, from the constructor, after the first build. The settings and the window outlast a
// rebuild and so do these connections; running this again would double them, and each change would
// then be saved twice.
void App::bind_events() {
    bind_url_entry_events();
    // The format has its own handler because it also decides whether the quality combo can be
    // used; that handler then saves as the other two do.
    connect(_settings.get(), &SettingsState::media_mode_changed, this, [this] { on_media_mode_changed(); });
    connect(_settings.get(), &SettingsState::quality_mode_changed, this, [this] { on_config_changed(); });
    connect(_settings.get(), &SettingsState::cookies_mode_changed, this, [this] { on_config_changed(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { clear_url(); });
    // Ctrl+Enter presses the big button from anywhere (start the run, or stop it); a link still in
    // the field joins the queue first.
    for (const QKeyCombination keys : {Qt::CTRL | Qt::Key_Return, Qt::CTRL | Qt::Key_Enter}) {
        // Qt treats the main Return key and the keypad's Enter as different keys, so each gets its
        // own shortcut.
        auto* run = new QShortcut(QKeySequence(keys), this);
        run->setContext(Qt::WindowShortcut);
        connect(run, &QShortcut::activated, this, [this] {
            // In "idle" the click below adds the field's link itself, so adding it here as well
            // would handle it twice. In "ready" the link joins first and the run then starts with
            // it; in "downloading" it joins and the click stops the run.
            if (action_state() != u"idle" && !url_text().trimmed().isEmpty()) {
                add_url_from_entry_if_valid();
            }
            // The button is looked up at each press, since a rebuild replaces it. A disabled
            // button is left alone, so the shortcut can do no more than the mouse.
            if (QPushButton* big = w.big_action_button; big != nullptr && big->isEnabled()) {
                big->click();
            }
        });
    }
    new LinkDropFilter(this, [this](const QString& text) { add_pasted_text(text, true); });
}

void App::set_reading_order() {
    // Tab follows reading order: the header left to right, the input card, the queue card, then
    // the action panel top to bottom.
    const QList<QWidget*> chain = {
        w.language_combo,     w.style_switch,   w.led_button,    w.help_button,       w.url_entry,
        w.paste_button,       w.add_button,     w.clear_button,  w.failed_button,     w.clear_queue_button,
        w.queue_scroll,       w.details_toggle, w.log_toggle,    w.big_action_button, w.folder_button,
        w.open_folder_button, w.media_combo,    w.quality_combo, w.cookies_combo,     w.clipboard_check};
    QWidget* previous = nullptr;
    for (QWidget* widget : chain) {
        // Fields without a widget and widgets that refuse focus are stepped over without moving
        // `previous`. For A, none, C the chain becomes A to C, with no gap.
        if (widget == nullptr || widget->focusPolicy() == Qt::NoFocus) {
            continue;
        }
        // Each call links one neighbouring pair, so the pairs must be set from first to last; the
        // first widget found has no predecessor and just starts the chain.
        if (previous != nullptr) {
            QWidget::setTabOrder(previous, widget);
        }
        previous = widget;
    }
}

// Sees the events of the objects this window was installed on as a filter, before they do. Two
// cases are handled here: keys in the link field and resizes of the title's wrapper.
bool App::eventFilter(QObject* watched, QEvent* event) {
    if (watched == w.url_entry && event->type() == QEvent::KeyPress) {
        // Returning true ends the event here, so the field does not act on a key that
        // url_entry_key has already dealt with. Other keys go on to the field as usual.
        if (url_entry_key(*static_cast<QKeyEvent*>(event))) {
            return true;
        }
    } else if (event->type() == QEvent::Resize && watched->objectName() == u"title_wrap" &&
               w.subtitle_label) {
        const int width = static_cast<QWidget*>(watched)->width();
        // Follows the wrapper's new width, less 4 pixels, but never below 260: a width of 600
        // gives 596, while 200 would give 196 and is raised to 260.
        w.subtitle_label->setMaximumWidth(std::max(260, width - 4));
    }
    // Reached after a resize too, so the wrapper still gets its own event and lays out its labels.
    return QMainWindow::eventFilter(watched, event);
}

/*
 * Turns one queue link and the global choices into a RowModel, the texts, colours, combo entries,
 * button and marks that a row shows. row_model drives the work: helpers first set chip and row
 * colours from the link's status, then later steps refine them, so a list's size can replace the
 * chip text and text colours are checked against the fills already chosen. Title, combo, button,
 * preview and failure texts follow. Nothing is kept between calls; the result depends on the
 * arguments and on what the called helpers return.
 */
#include "queue/row_model.h"

#include "looks/color_math.h"
#include "base/formatting.h"
#include "settings/translations.h"
#include "engine/error_hints.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Chip texts on coloured fills stay legible in every style, so they do not come from the palette.
const QString CHIP_LIGHT_TEXT = u"#ffffff"_s;
const QString CHIP_DARK_TEXT = u"#07111f"_s;

// Limits passed to short_url: the tighter one for a link standing in for a missing title, the
// wider one for the link line itself.
constexpr int TITLE_URL_LIMIT = 54;
constexpr int LINK_URL_LIMIT = 82;

// Sets the chip's fill, text colour and text together. The text colour is only a first preference:
// row_model tests it against the fill afterwards and may swap it.
void set_chip(RowModel& model, const QString& status, const StylePalette& palette, const QString& language) {
    if (status == link_status::analyzing) {
        model.chip_fill = palette.secondary;
        model.chip_text_color = CHIP_LIGHT_TEXT;
        model.chip_text = translate(language, u"status_analyzing"_s);
    } else if (status == link_status::downloading) {
        model.chip_fill = palette.primary;
        model.chip_text_color = CHIP_LIGHT_TEXT;
        model.chip_text = translate(language, u"status_downloading"_s);
    } else if (status == link_status::completed) {
        model.chip_fill = palette.accent;
        model.chip_text_color = CHIP_DARK_TEXT;
        model.chip_text = translate(language, u"status_completed"_s);
    } else if (status == link_status::error) {
        model.chip_fill = palette.danger;
        model.chip_text_color = CHIP_LIGHT_TEXT;
        model.chip_text = translate(language, u"status_error"_s);
    } else {
        // A missing or unknown word looks like a pending link.
        model.chip_fill = palette.chip;
        model.chip_text_color = palette.muted;
        model.chip_text = translate(language, u"status_pending"_s);
    }
}

} // namespace

// A count of 1 has its own text, without a number put in; every other count, 0 included, takes the
// plural text with n filled in.
QString list_size_text(int count, const QString& language) {
    return count == 1 ? translate(language, u"list_one_video"_s)
                      : translate(language, u"list_videos"_s, {{u"n"_s, count}});
}

namespace {

// Links being analysed have no colours of their own here: they share the neutral pair with pending
// and unknown statuses, and only the chip tells them apart.
void set_row_colours(RowModel& model, const QString& status, const StylePalette& palette) {
    if (status == link_status::error) {
        model.row_fill = palette.error_row;
        model.row_border = palette.error_border;
    } else if (status == link_status::completed) {
        model.row_fill = palette.done_row;
        model.row_border = palette.done_border;
    } else if (status == link_status::downloading) {
        model.row_fill = palette.success_row;
        model.row_border = palette.success_border;
    } else {
        model.row_fill = palette.inner_alt;
        model.row_border = palette.border;
    }
}

// What a person can do about a failure; the engine's own words when no hint applies.
QString hint_or_error(const QString& error, const QString& language) {
    const QString hint = error_hint(error, language);
    return hint.isEmpty() ? displayable_text(user_facing_error(error)) : hint;
}

} // namespace

// Builds a throwaway item for each of the 2 languages and 3 media, six passes in all, and asks the
// same function that fills real rows for its labels, so both use the same wording.
QStringList row_combo_labels() {
    QStringList labels;
    const QStringList qualities = {u"default"_s,       u"best"_s,         u"2160p_or_less"_s, u"1440p_or_less"_s,
                                   u"1080p_or_less"_s, u"720p_or_less"_s, u"480p_or_less"_s,  u"360p_or_less"_s};
    for (const QString& language : {u"es"_s, u"en"_s}) {
        for (const QString& media : {u"mp4"_s, u"mp3"_s, u"jpeg"_s}) {
            LinkItem item;
            item.media = media;
            item.quality = u"best"_s;
            for (const QString& label :
                 item_quality_display_values(item, qualities, GlobalChoice{media, u"best"_s, language})) {
                // Labels repeated between passes are kept once, in the order first met.
                if (!labels.contains(label)) {
                    labels.append(label);
                }
            }
        }
    }
    return labels;
}

RowModel row_model(int position, const LinkItem& item, const StylePalette& palette, const QString& style_name,
                   bool is_busy, const GlobalChoice& global) {
    RowModel model;
    model.position = position;
    model.number_text = QString::number(position + 1);

    const QString& status = item.status;
    set_chip(model, status, palette, global.language);
    // Must run after set_chip, whose pending text it replaces. The test is for the exact pending
    // status, so a list with an unknown status keeps the pending text.
    if (item.list && status == link_status::pending) {
        model.chip_text = list_size_text(static_cast<int>(item.list->entries.size()), global.language);
    }
    set_row_colours(model, status, palette);
    // The fixed chip colours read well on most fills, not all (a light accent, a dark one): the
    // other fixed colour, or the palette's text, takes over where the first falls short.
    const QString other_chip_text =
        model.chip_text_color == CHIP_DARK_TEXT ? CHIP_LIGHT_TEXT : (model.chip_text_color == CHIP_LIGHT_TEXT ? CHIP_DARK_TEXT : palette.text);
    model.chip_text_color = readable_text_on(model.chip_fill, model.chip_text_color, other_chip_text);
    // Title and muted text use the same two palette colours in opposite order of preference, each
    // with the other as its fallback.
    model.title_color = readable_text_on(model.row_fill, palette.text, palette.muted);
    model.muted_color = readable_text_on(model.row_fill, palette.muted, palette.text);

    // Titles and links come from outside: shown on one line, their control characters and
    // reordering marks visible instead of obeyed.
    const QString title = item.title ? displayable_text(*item.title) : QString();
    const QString url = displayable_text(item.url);
    if (!title.isEmpty()) {
        model.title = title;
    } else if (status == link_status::analyzing) {
        model.title = translate(global.language, u"status_analyzing"_s);
    } else {
        // The link is shortened after displayable_text, so the limit applies to the text as shown.
        model.title = short_url(url, TITLE_URL_LIMIT);
    }
    model.link_text = short_url(url, LINK_URL_LIMIT);
    model.url = url;
    model.full_title = title;

    // A link without qualities of its own still gets a filled combo, from the default set.
    const QStringList qualities = item.qualities.isEmpty() ? default_item_qualities() : item.qualities;
    model.combo_values = item_quality_display_values(item, qualities, global);
    const QString own_label = item_format_quality_display(item, global);
    // The current entry is taken from the offered values: a label not among them gives way to the
    // first one, and with no values it stays empty.
    if (model.combo_values.contains(own_label)) {
        model.combo_current = own_label;
    } else if (!model.combo_values.isEmpty()) {
        model.combo_current = model.combo_values.first();
    }

    // The order decides: a failed list offers Retry, not Choose. The whole-list button comes last,
    // and never for an item that itself came from a playlist.
    if (status == link_status::error) {
        model.button = RowModel::Button::Retry;
        model.button_text = translate(global.language, u"retry"_s);
    } else if (item.list) {
        model.button = RowModel::Button::Choose;
        model.button_text = translate(global.language, u"choose_entries"_s);
    } else if (!item.playlist_item && link_names_a_list(item.url)) {
        model.button = RowModel::Button::WholeList;
        model.button_text = translate(global.language, u"add_whole_list"_s);
    }
    model.remove_column = model.has_button() ? 6 : 5;
    model.controls_enabled = !is_busy;

    // A missing path and an empty one give the same key: the third row without a picture, in style
    // "classic", gets "2-placeholder-classic".
    const QString picture =
        item.thumbnail_path && !item.thumbnail_path->isEmpty() ? *item.thumbnail_path : u"placeholder"_s;
    model.preview_key = QString::number(position) + u'-' + picture + u'-' + style_name;
    model.top_spacing = position == 0 ? 10 : 8;
    model.preview_path = item.thumbnail_path ? *item.thumbnail_path : QString();

    model.analysis_busy = item.analysis_running;
    // While an analysis runs again, the error of the previous one is held back, so the busy mark
    // and the warning mark never show together.
    model.analysis_warning = !item.analysis_running && item.analysis_error.has_value();
    if (model.analysis_busy) {
        model.mark_text = translate(global.language, u"status_analyzing"_s);
    } else if (model.analysis_warning) {
        model.mark_text = hint_or_error(*item.analysis_error, global.language);
    }
    // The link's own error takes the hint before an analysis warning. The mark's text was set
    // separately above, so it can still explain the analysis failure.
    if (status == link_status::error && item.error) {
        model.hint = hint_or_error(*item.error, global.language);
        model.hint_color = readable_text_on(model.row_fill, palette.danger, palette.text);
    } else if (model.analysis_warning) {
        model.hint = hint_or_error(*item.analysis_error, global.language);
        model.hint_color = readable_text_on(model.row_fill, palette.warning, palette.text);
    }
    return model;
}

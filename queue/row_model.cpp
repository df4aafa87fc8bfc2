#include "queue/row_model.h"

#include "core/formatting.h"
#include "core/translations.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Chip texts on coloured fills stay legible in every style, so they do not come from the palette.
const QString CHIP_LIGHT_TEXT = u"#ffffff"_s;
const QString CHIP_DARK_TEXT = u"#07111f"_s;

constexpr int TITLE_URL_LIMIT = 54;
constexpr int LINK_URL_LIMIT = 82;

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

} // namespace

RowModel row_model(int position, const LinkItem& item, const StylePalette& palette, const QString& style_name,
                   bool is_busy, const GlobalChoice& global) {
    RowModel model;
    model.position = position;
    model.number_text = QString::number(position + 1);

    const QString& status = item.status;
    set_chip(model, status, palette, global.language);
    set_row_colours(model, status, palette);

    if (item.title && !item.title->isEmpty()) {
        model.title = *item.title;
    } else if (status == link_status::analyzing) {
        model.title = translate(global.language, u"status_analyzing"_s);
    } else {
        model.title = short_url(item.url, TITLE_URL_LIMIT);
    }
    model.link_text = short_url(item.url, LINK_URL_LIMIT);

    const QStringList qualities = item.qualities.isEmpty() ? default_item_qualities() : item.qualities;
    model.combo_values = item_quality_display_values(item, qualities, global);
    const QString own_label = item_format_quality_display(item, global);
    if (model.combo_values.contains(own_label)) {
        model.combo_current = own_label;
    } else if (!model.combo_values.isEmpty()) {
        model.combo_current = model.combo_values.first();
    }

    model.has_retry = status == link_status::error;
    model.retry_text = translate(global.language, u"retry"_s);
    model.remove_column = model.has_retry ? 6 : 5;
    model.controls_enabled = !is_busy;

    const QString picture =
        item.thumbnail_path && !item.thumbnail_path->isEmpty() ? *item.thumbnail_path : u"placeholder"_s;
    model.preview_key = QString::number(position) + u'-' + picture + u'-' + style_name;
    model.top_spacing = position == 0 ? 10 : 8;
    return model;
}

#pragma once

#include "looks/style_palette.h"
#include "queue/choices.h"
#include "queue/link_item.h"

#include <QString>
#include <QStringList>

// Everything one queue row shows, computed without widgets. Texts from outside (title, link, the
// engine's words) are as displayable_text shows them, each on one line.
struct RowModel {
    int position = 0;
    QString number_text;   // position + 1
    QString title;         // title, else "Analyzing" while analysing, else short_url(url, 54)
    QString link_text;     // short_url(url, 82)
    QString row_fill;
    QString row_border;
    QString chip_text;
    QString chip_fill;
    QString chip_text_color;
    QStringList combo_values;
    QString combo_current;
    // The row's own button, left of X: Retry on a failed link, Choose on a list, "Add the whole
    // list" on a video link that names a list. With it, X moves to column 6.
    enum class Button { None, Retry, Choose, WholeList };
    Button button = Button::None;
    [[nodiscard]] bool has_button() const { return button != Button::None; }
    QString button_text; // in the row's language
    int remove_column = 5;
    bool controls_enabled = true;
    QString preview_key; // "<position>-<thumbnail path or placeholder>-<style>"
    int top_spacing = 10; // 10 above the first row, 8 above the others

    // Text colours, each readable (4.5:1) on the fill it is drawn on.
    QString title_color;  // `text` on the row fill
    QString muted_color;  // `muted` on the row fill: number and link
    QString url;          // the whole link, for tooltips
    QString full_title;   // the whole title, for tooltips (title may be shortened by the view)
    QString preview_path; // cached preview file; empty shows the placeholder
    // What went wrong, under the link: a failed link's hint (or the engine's words when no hint
    // applies), else a failed background analysis's hint. Empty when nothing failed.
    QString hint;
    QString hint_color;
    bool analysis_busy = false;    // small busy mark while the background analysis runs
    bool analysis_warning = false; // warning mark: the last background analysis failed
    QString mark_text;             // what the mark means, for its tooltip
};

// "N videos": the size of a list, on its row and in its choice window.
QString list_size_text(int count, const QString& language);

// Every label a row combo can show, in both languages: the combo is made wide enough for each.
QStringList row_combo_labels();

RowModel row_model(int position, const LinkItem& item, const StylePalette& palette, const QString& style_name,
                   bool is_busy, const GlobalChoice& global);

#include "queue/action_state.h"

#include "core/translations.h"

using namespace Qt::Literals::StringLiterals;

ActionStateView action_state_view(const QString& state, int count, const StylePalette& palette,
                                  const QString& language) {
    const auto text = [&language](const QString& key, const TextArgs& args = {}) {
        return translate(language, key, args);
    };
    ActionStateView view;
    if (state == u"idle"_s) {
        view = {text(u"add_link_action"_s),
                palette.secondary,
                palette.secondary_hover,
                {},
                text(u"idle_status"_s)};
    } else if (state == u"ready"_s && count <= 1) {
        view = {text(u"download_link"_s), palette.primary, palette.primary_hover, {}, text(u"ready_one"_s)};
    } else if (state == u"ready"_s) {
        const TextArgs n{{u"n"_s, count}};
        view = {text(u"download_links"_s, n),
                palette.primary,
                palette.primary_hover,
                {},
                text(u"ready_many"_s, n)};
    } else if (state == u"downloading"_s) {
        // No hover change: pressing the button does nothing during a run.
        view = {text(u"downloading"_s), palette.primary, palette.primary, {}, text(u"downloading_status"_s)};
    } else if (state == u"downloaded"_s) {
        view = {
            text(u"downloaded"_s), palette.accent, palette.accent_hover, {}, text(u"downloaded_status"_s)};
    } else {
        view = {text(u"retry"_s), palette.danger, palette.danger_hover, {}, text(u"error_status"_s)};
    }
    // Each palette pairs its accent with the dark text colour, whichever state shows that fill.
    view.text_color = view.fill == palette.accent ? palette.button_text_dark : palette.button_text;
    return view;
}

BusyControls busy_controls(bool is_busy, const QString& media_mode) {
    if (is_busy)
        return {false, false, false, false, false};
    // A height cap means nothing for audio or a thumbnail.
    const bool has_quality = media_mode != u"mp3"_s && media_mode != u"jpeg"_s;
    return {true, true, has_quality, true, true};
}

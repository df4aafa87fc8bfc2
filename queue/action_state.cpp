/*
 * Maps the queue and the run to what the window shows, as plain functions that keep no state of
 * their own. The link between them is a state string: action_state_for_queue derives it from the
 * item statuses, resting_view_for_queue builds the chip, percent and bar on it, and
 * action_state_view turns such a string into button and status texts. "downloading" never comes
 * from the queue, so a caller has to pass it.
 */
#include "queue/action_state.h"

#include "settings/translations.h"
#include "queue/link_item.h"

using namespace Qt::Literals::StringLiterals;

ActionStateView action_state_view(const QString& state, int count, const StylePalette& palette,
                                  const QString& language) {
    const auto text = [&language](const QString& key, const TextArgs& args = {}) {
        return translate(language, key, args);
    };
    ActionStateView view;
    if (state == u"idle"_s) {
        // The values fill ActionStateView by position, so they must keep its field order; the
        // empty fourth one is text_color, set after the branches.
        view = {text(u"add_link_action"_s),
                palette.secondary,
                palette.secondary_hover,
                {},
                text(u"idle_status"_s)};
    } else if (state == u"ready"_s && count <= 1) {
        // A count of 0 takes the singular texts too.
        view = {text(u"download_link"_s), palette.primary, palette.primary_hover, {}, text(u"ready_one"_s)};
    } else if (state == u"ready"_s) {
        const TextArgs n{{u"n"_s, count}};
        view = {text(u"download_links"_s, n),
                palette.primary,
                palette.primary_hover,
                {},
                text(u"ready_many"_s, n)};
    } else if (state == u"downloading"_s) {
        // During a run the button stops it.
        view = {text(u"stop_action"_s), palette.primary, palette.primary_hover, {}, text(u"downloading_status"_s)};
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

BusyControls busy_controls(bool is_busy, const QString& media_mode, bool stopping) {
    if (is_busy)
        // Once a stop is asked for, a second press has nothing left to do.
        return {false, false, false, false, false, !stopping};
    // A height cap means nothing for audio or a thumbnail.
    const bool has_quality = media_mode != u"mp3"_s && media_mode != u"jpeg"_s;
    // The sixth field is left out and keeps its default of true, so `stopping` has no effect
    // outside a run.
    return {true, true, has_quality, true, true};
}

QueueRestingView resting_view_for_queue(const std::vector<LinkItem>& items, const QString& language) {
    QueueRestingView view;
    view.action_state = action_state_for_queue(items);
    view.percent = translate(language, u"percent"_s);
    // Counts links of every status: one pending link among four finished ones reads as 5 prepared.
    const int n = static_cast<int>(items.size());
    if (view.action_state == u"idle"_s) {
        view.small_status = translate(language, u"no_links"_s);
    } else if (view.action_state == u"ready"_s) {
        view.small_status = n == 1 ? translate(language, u"one_link_prepared"_s)
                                   : translate(language, u"links_prepared"_s, {{u"n"_s, n}});
    } else if (view.action_state == u"downloaded"_s) {
        view.small_status = translate(language, u"download_complete_small"_s);
        view.percent = u"100%"_s;
        view.bar = 1.0;
    } else {
        view.small_status = translate(language, u"failed_links_small"_s);
    }
    return view;
}

QString action_state_for_queue(const std::vector<LinkItem>& items) {
    // Needed before the loop, which would otherwise leave an empty queue as "downloaded".
    if (items.empty())
        return u"idle"_s;
    bool any_failed = false;
    for (const LinkItem& item : items) {
        // One pending link outweighs failures before or after it: error, pending gives "ready",
        // while error, downloaded gives "error".
        if (item.status == link_status::pending)
            return u"ready"_s;
        any_failed = any_failed || item.status == link_status::error;
    }
    return any_failed ? u"error"_s : u"downloaded"_s;
}

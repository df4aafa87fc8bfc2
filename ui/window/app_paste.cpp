// Links that arrive as text: typed or pasted into the URL field, or dropped on the window.
#include "ui/window/app.h"

#include "queue/paste_links.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

bool App::add_pasted_text(const QString& text, bool report_when_none) {
    const PastedLinks pasted = parse_pasted_links(text);
    if (pasted.links.isEmpty()) {
        if (report_when_none && !pasted.refused.isEmpty()) {
            set_small_status(paste_status_text({0, 0, static_cast<int>(pasted.refused.size())}, language_mode.get()));
        }
        return false;
    }
    if (pasted.links.size() == 1 && pasted.refused.isEmpty()) {
        // One link on its own: queued (or refused as a duplicate) with the usual status.
        add_url(pasted.links.front());
        return true;
    }
    PasteOutcome outcome;
    outcome.refused = static_cast<int>(pasted.refused.size());
    for (const QString& link : pasted.links) {
        const auto& items = link_items.items();
        const bool queued =
            std::any_of(items.begin(), items.end(), [&link](const LinkItem& item) { return item.url == link; });
        if (queued) {
            ++outcome.duplicates;
        } else {
            add_url(link);
            ++outcome.added;
        }
    }
    // One status for the whole paste, after the per-link ones add_url showed.
    set_small_status(paste_status_text(outcome, language_mode.get()));
    return true;
}

bool App::add_links(const QStringList& pieces) { return add_pasted_text(pieces.join(u'\n')); }

void App::add_url_from_entry() {
    if (!add_pasted_text(url_var.get())) {
        set_small_status(t(u"invalid_url"_s));
        return;
    }
    url_var.set(QString());
}

void App::add_url_from_entry_if_valid() {
    if (add_pasted_text(url_var.get())) {
        url_var.set(QString());
    }
}

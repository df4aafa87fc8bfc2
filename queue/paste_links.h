#pragma once

#include <QString>
#include <QStringList>

// Turns text that people paste or drop (a sentence, a list, a chat message) into links.
//
// The text is cut at white space. From each piece, punctuation that cannot end a link is trimmed
// from its end: , . ; : ! ? and a closing ) ] > " ' that has no partner inside the link (so
// "…/Foo_(bar)" keeps its bracket while "(see …/clip)" loses it); opening brackets and quotes
// before a link go too. A piece starting with http:// or https:// is a link; one starting with
// "www." or a bare host name followed by a path ("example.com/v") gets https:// in front. Every
// other piece is refused.
struct PastedLinks {
    QStringList links;   // in the order pasted, duplicates included
    QStringList refused; // the pieces that are not links, as pasted
};
PastedLinks parse_pasted_links(const QString& text);

// The link one piece of pasted text stands for, or an empty text when it is not a link.
QString link_from_piece(const QString& piece);

// What became of pasted text once its links were offered to the queue.
struct PasteOutcome {
    int added = 0;
    int duplicates = 0; // already queued, or pasted twice
    int refused = 0;    // not links
};

// The small status after a paste, e.g. "2 links added, 1 already queued, 1 not a link". Parts
// with a count of 0 are left out; empty when there is nothing to say.
QString paste_status_text(const PasteOutcome& outcome, const QString& language);

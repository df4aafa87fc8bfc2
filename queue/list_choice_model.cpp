/*
 * Presents a media list as a table with check boxes and narrows it by title text. The marks sit in
 * _checked in entry order, and _checked_count is kept equal to the number of set marks, so the
 * total needs no scan. After construction, marks change through set_checked, which a click reaches
 * by way of setData and which announces both the changed span and the new total. The filter's
 * visible rows come back as rows of the source model, ready for set_checked.
 */
#include "queue/list_choice_model.h"

#include "base/formatting.h"
#include "settings/translations.h"

using namespace Qt::Literals::StringLiterals;

ListChoiceModel::ListChoiceModel(MediaListPtr list, const QString& language, QObject* parent)
    : QAbstractTableModel(parent), _list(std::move(list)), _language(language) {
    const std::size_t count = _list ? _list->entries.size() : 0;
    // All entries start checked; a null list gives no marks and a count of zero, matching the zero
    // rows rowCount reports for it.
    _checked.assign(count, 1);
    _checked_count = static_cast<int>(count);
}

int ListChoiceModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !_list ? 0 : static_cast<int>(_list->entries.size());
}

int ListChoiceModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ListChoiceModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const std::size_t row = static_cast<std::size_t>(index.row());
    const MediaListEntry& entry = _list->entries[row];
    if (role == Qt::CheckStateRole && index.column() == NumberColumn) {
        return _checked[row] != 0 ? Qt::Checked : Qt::Unchecked;
    }
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case NumberColumn:
            return QString::number(entry.number);
        case TitleColumn: {
            // The list's words, on one line and shown rather than obeyed.
            const QString& named = entry.title.isEmpty() ? entry.url : entry.title;
            // The name falls back from title to address, then to one built from the list's title
            // and the entry's number. The proxy filters on this column's display text, so an entry
            // without a title is matched by the fallback shown.
            return displayable_text(named.isEmpty() ? list_item_title(_list->title, entry.number) : named);
        }
        case DurationColumn:
            return entry.duration ? format_duration(*entry.duration) : QString();
        default:
            return {};
        }
    }
    if (role == Qt::TextAlignmentRole && index.column() != TitleColumn) {
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant ListChoiceModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole) {
        return QVariant::fromValue((section == TitleColumn ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    }
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case NumberColumn:
        return u"#"_s;
    case TitleColumn:
        return translate(_language, u"list_column_title"_s);
    case DurationColumn:
        return translate(_language, u"list_column_duration"_s);
    default:
        return {};
    }
}

Qt::ItemFlags ListChoiceModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == NumberColumn) {
        flags |= Qt::ItemIsUserCheckable;
    }
    return flags;
}

bool ListChoiceModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != NumberColumn || index.row() >= rowCount()) {
        return false;
    }
    // A single click goes through set_checked too, so the mark, the count and both signals stay in
    // step. Setting the state a row already has returns true but emits nothing.
    set_checked({index.row()}, value.value<Qt::CheckState>() == Qt::Checked);
    return true;
}

void ListChoiceModel::set_checked(const std::vector<int>& rows, bool checked) {
    // These starting values mean an empty span: if no mark changes, last stays -1 and nothing is
    // emitted. Rows 7, 2 and 5 going from clear to checked give first 2, last 7 and a count three
    // higher.
    int first = rowCount();
    int last = -1;
    for (const int row : rows) {
        if (row < 0 || row >= rowCount()) {
            continue;
        }
        char& mark = _checked[static_cast<std::size_t>(row)];
        // Skipping unchanged marks keeps the count exact when a row is listed twice or already has
        // the wanted state.
        if ((mark != 0) == checked) {
            continue;
        }
        mark = checked ? 1 : 0;
        _checked_count += checked ? 1 : -1;
        first = std::min(first, row);
        last = std::max(last, row);
    }
    if (last >= 0) {
        // One announcement for the whole span: a select-all over thousands of rows stays one.
        Q_EMIT dataChanged(index(first, NumberColumn), index(last, NumberColumn), {Qt::CheckStateRole});
        Q_EMIT checked_count_changed(_checked_count);
    }
}

std::vector<int> ListChoiceModel::chosen_numbers() const {
    std::vector<int> numbers;
    numbers.reserve(static_cast<std::size_t>(_checked_count));
    for (std::size_t row = 0; row < _checked.size(); ++row) {
        if (_checked[row] != 0) {
            numbers.push_back(_list->entries[row].number);
        }
    }
    return numbers;
}

ListChoiceFilter::ListChoiceFilter(ListChoiceModel* source, QObject* parent) : QSortFilterProxyModel(parent) {
    setSourceModel(source);
    setFilterKeyColumn(ListChoiceModel::TitleColumn);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
}

std::vector<int> ListChoiceFilter::visible_source_rows() const {
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(rowCount()));
    for (int row = 0; row < rowCount(); ++row) {
        // Proxy rows are numbered after filtering, so each is mapped back before it can index the
        // source model.
        rows.push_back(mapToSource(index(row, 0)).row());
    }
    return rows;
}

QString add_entries_text(int count, const QString& language) {
    return count == 1 ? translate(language, u"list_add_one"_s) : translate(language, u"list_add_many"_s, {{u"n"_s, count}});
}

#pragma once

#include "engine/media_list.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

#include <vector>

// The entries of a list as the choice window shows them: one checkable row each (number, title,
// duration when known), every one checked at first. The proxy below narrows them to a filter.
class ListChoiceModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NumberColumn, TitleColumn, DurationColumn, ColumnCount };

    ListChoiceModel(MediaListPtr list, const QString& language, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Checks or clears the entries at these rows (of this model) at once.
    void set_checked(const std::vector<int>& rows, bool checked);
    [[nodiscard]] int checked_count() const { return _checked_count; }
    // The numbers of the checked entries, in the list's order.
    [[nodiscard]] std::vector<int> chosen_numbers() const;

Q_SIGNALS:
    void checked_count_changed(int count);

private:
    MediaListPtr _list;
    QString _language;
    std::vector<char> _checked;
    int _checked_count = 0;
};

// The rows whose title holds the filter text (any case, accents as typed).
class ListChoiceFilter : public QSortFilterProxyModel {
public:
    explicit ListChoiceFilter(ListChoiceModel* source, QObject* parent = nullptr);
    // Rows of the source model that pass the filter now.
    [[nodiscard]] std::vector<int> visible_source_rows() const;
};

// The window's Add button: "Add N links".
QString add_entries_text(int count, const QString& language);

#pragma once

#include "queue/row_model.h"
#include "ui/rounded_frame.h"

#include <QImage>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;

// One queue row, built from its RowModel; holds no state of its own.
class QueueRow : public RoundedFrame {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(int position, const QString& label)> choose_quality;
        std::function<void(int position)> retry;
        std::function<void(int position)> remove;
    };

    QueueRow(QWidget* parent, const RowModel& model, const QImage& preview, const StylePalette& palette,
             const Actions& actions);

    [[nodiscard]] QComboBox* combo() const { return _combo; }
    [[nodiscard]] QPushButton* retry_button() const { return _retry; }
    [[nodiscard]] QPushButton* remove_button() const { return _remove; }
    [[nodiscard]] QLabel* chip() const { return _chip; }
    [[nodiscard]] QLabel* title_label() const { return _title; }
    [[nodiscard]] QLabel* preview_label() const { return _preview; }
    [[nodiscard]] QLabel* number_label() const { return _number; }
    [[nodiscard]] QLabel* link_label() const { return _link; }
    // The grid column of a child widget of this row, -1 when it is not in the row's grid.
    [[nodiscard]] int column_of(QWidget* child) const;

private:
    QComboBox* _combo = nullptr;
    QPushButton* _retry = nullptr;
    QPushButton* _remove = nullptr;
    QLabel* _chip = nullptr;
    QLabel* _title = nullptr;
    QLabel* _preview = nullptr;
    QLabel* _number = nullptr;
    QLabel* _link = nullptr;
};

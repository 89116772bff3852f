#pragma once

#include <QWidget>

#include <array>

class QLabel;

// The status bar: six text items separated by ">". Item 1 is the message, item 3 the
// last page read, item 5 the number of records found; items 0, 2 and 4 are labels. Above
// them, while a run has one to tell, a line of its own says where the run stands (an
// all-cities sweep's position and time left, the pace of pages in flight), so neither it
// nor the message has to be cut to make room for the other.
class TPathBar final : public QWidget {
public:
    explicit TPathBar(QWidget* parent = nullptr);

    static constexpr int ItemCount = 6;
    static constexpr int RowHeight = 23;
    static constexpr int PositionHeight = 20;

    QString ItemText(int index) const;
    // A text wider than its item shows whole in the item's tooltip.
    void SetItemText(int index, const QString& text);
    // The position line; empty hides it.
    void SetPosition(const QString& text);
    QString Position() const;
    // The height the bar needs: one row, or two with the position line.
    int NeededHeight() const;
    // The bar's text as shown, items joined by " > ".
    QString Text() const;

private:
    QLabel* FPosition = nullptr;
    std::array<QLabel*, ItemCount> FItems{};
};

#pragma once

#include <QWidget>

#include <array>

class QLabel;

// The status bar: six text items separated by ">". Item 1 is the message, item 3 the
// last page read, item 5 the number of records found; items 0, 2 and 4 are labels.
class TPathBar final : public QWidget {
public:
    explicit TPathBar(QWidget* parent = nullptr);

    static constexpr int ItemCount = 6;

    QString ItemText(int index) const;
    void SetItemText(int index, const QString& text);
    // Item 1 as "lead - message" (the message alone without a lead). Where that is wider
    // than the item may grow, the lead is cut short, so a changing message such as a
    // countdown stays whole.
    void SetMessage(const QString& lead, const QString& message);
    // The bar's text as shown, items joined by " > ".
    QString Text() const;

private:
    std::array<QLabel*, ItemCount> FItems{};
};

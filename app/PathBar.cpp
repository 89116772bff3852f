/*
 * Lays out a status bar of two rows: a position line that is hidden while empty, and under it a
 * row with an icon and the text items. FItems holds the labels in display order, and the index
 * given to ItemText and SetItemText is the place in that array. SetPosition changes the height
 * that NeededHeight reports but does not resize the bar itself, so the owner has to ask for it
 * afterwards.
 */
#include "app/PathBar.h"

#include "app/ToolbarIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

TPathBar::TPathBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PathBar"));
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    FPosition = new QLabel(this);
    FPosition->setObjectName(QStringLiteral("PathBarPosition"));
    // Text such as "<b>" is shown as typed instead of being read as markup.
    FPosition->setTextFormat(Qt::PlainText);
    FPosition->setContentsMargins(8, 0, 4, 0);
    FPosition->setFixedHeight(PositionHeight);
    // Lets the line shrink below its text's width, so a long text does not hold the window wide.
    FPosition->setMinimumWidth(1);
    FPosition->hide();
    rows->addWidget(FPosition);

    auto* items = new QWidget(this);
    items->setFixedHeight(RowHeight);
    rows->addWidget(items);
    auto* layout = new QHBoxLayout(items);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(4);
    const QString initial[ItemCount] = {QStringLiteral("信息"),       QString(),
                                        QStringLiteral("已搜索页"),   QStringLiteral("0"),
                                        QStringLiteral("共搜到数据"), QStringLiteral("0")};
    auto* icon = new QLabel(items);
    icon->setPixmap(InfoIcon().pixmap(16, 16));
    layout->addWidget(icon);
    for (int i = 0; i < ItemCount; ++i) {
        if (i > 0) {
            auto* separator = new QLabel(QStringLiteral(">"), items);
            separator->setObjectName(QStringLiteral("PathBarSeparator"));
            layout->addWidget(separator);
        }
        FItems[static_cast<size_t>(i)] = new QLabel(initial[i], items);
        FItems[static_cast<size_t>(i)]->setObjectName(QStringLiteral("PathBarItem%1").arg(i));
        FItems[static_cast<size_t>(i)]->setTextFormat(Qt::PlainText);
        layout->addWidget(FItems[static_cast<size_t>(i)]);
    }
    layout->addStretch(1);
    // A long message is cut rather than widening the window; its tooltip has it whole.
    FItems[1]->setMaximumWidth(360);
    FItems[1]->setMinimumWidth(1);
    FItems[1]->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QString TPathBar::ItemText(int index) const {
    return FItems.at(static_cast<size_t>(index))->text();
}

void TPathBar::SetItemText(int index, const QString& text) {
    // at() throws std::out_of_range for an index outside 0 to 5.
    QLabel& item = *FItems.at(static_cast<size_t>(index));
    item.setText(text);
    item.setToolTip(text);
}

void TPathBar::SetPosition(const QString& text) {
    FPosition->setText(text);
    FPosition->setToolTip(text);
    FPosition->setVisible(!text.isEmpty());
}

QString TPathBar::Position() const {
    return FPosition->text();
}

int TPathBar::NeededHeight() const {
    // Goes by the text and not by visibility, which is also false while the bar itself is hidden:
    // 23 when empty, else 23 + 20 = 43.
    return RowHeight + (FPosition->text().isEmpty() ? 0 : PositionHeight);
}

QString TPathBar::Text() const {
    QStringList parts;
    for (const QLabel* item : FItems)
        parts.append(item->text());
    return parts.join(QStringLiteral(" > "));
}

#include "app/PathBar.h"

#include "app/ToolbarIcons.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

TPathBar::TPathBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PathBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(4);
    const QString initial[ItemCount] = {QStringLiteral("信息"),       QString(),
                                        QStringLiteral("已搜索页"),   QStringLiteral("0"),
                                        QStringLiteral("共搜到数据"), QStringLiteral("0")};
    auto* icon = new QLabel(this);
    icon->setPixmap(InfoIcon().pixmap(16, 16));
    layout->addWidget(icon);
    for (int i = 0; i < ItemCount; ++i) {
        if (i > 0) {
            auto* separator = new QLabel(QStringLiteral(">"), this);
            separator->setObjectName(QStringLiteral("PathBarSeparator"));
            layout->addWidget(separator);
        }
        FItems[static_cast<size_t>(i)] = new QLabel(initial[i], this);
        FItems[static_cast<size_t>(i)]->setObjectName(QStringLiteral("PathBarItem%1").arg(i));
        FItems[static_cast<size_t>(i)]->setTextFormat(Qt::PlainText);
        layout->addWidget(FItems[static_cast<size_t>(i)]);
    }
    layout->addStretch(1);
    // A long message is cut rather than widening the window.
    FItems[1]->setMaximumWidth(360);
    FItems[1]->setMinimumWidth(1);
    FItems[1]->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QString TPathBar::ItemText(int index) const {
    return FItems.at(static_cast<size_t>(index))->text();
}

void TPathBar::SetItemText(int index, const QString& text) {
    FItems.at(static_cast<size_t>(index))->setText(text);
}

void TPathBar::SetMessage(const QString& lead, const QString& message) {
    QLabel& item = *FItems[1];
    if (lead.isEmpty()) {
        item.setText(message);
        return;
    }
    const QString joint = QStringLiteral(" - ");
    const QFontMetrics metrics(item.font());
    const int room = item.maximumWidth() - metrics.horizontalAdvance(joint + message);
    const QString shown = metrics.elidedText(lead, Qt::ElideRight, room);
    // Cut down to its ellipsis, the lead says nothing.
    item.setText(shown.size() <= 1 ? message : shown + joint + message);
}

QString TPathBar::Text() const {
    QStringList parts;
    for (const QLabel* item : FItems)
        parts.append(item->text());
    return parts.join(QStringLiteral(" > "));
}

#pragma once

#include <QLineEdit>
#include <QSpinBox>

// A whole-number spin box changed only by its buttons and the Up, Down, Page Up and
// Page Down keys (Page keys step by 10): typing, cutting and pasting are refused.
class TPageSpinBox final : public QSpinBox {
public:
    explicit TPageSpinBox(QWidget* parent = nullptr) : QSpinBox(parent) {
        lineEdit()->setReadOnly(true);
    }
};

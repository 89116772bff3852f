#pragma once

#include <QLineEdit>

#include <functional>

class QLabel;
class QToolButton;

// A one-line edit with a caption label glued to its left side, and optionally a small
// ellipsis button inside its right end.
class TLabeledLineEdit final : public QLineEdit {
public:
    TLabeledLineEdit(const QString& caption, bool rightButton, QWidget* parent);

    QLabel* EditLabel() const { return FLabel; }
    QToolButton* RightButton() const { return FButton; }
    // Places the edit and then its label: label left = Left - label width - spacing,
    // label top = Top + (Height - label height) / 2.
    void SetBounds(int left, int top, int width, int height);

    std::function<void()> OnRightButtonClick;

    static constexpr int LabelSpacing = 3;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void PlaceLabel();
    void PlaceButton();

    QLabel* FLabel;
    QToolButton* FButton = nullptr;
};

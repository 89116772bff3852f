#pragma once

#include "ComponentPack/ZoLabeledEdit.h"
#include "ComponentPack/ZoRightButton.h"

#include <QPointer>
#include <QToolButton>

#include <memory>

// A labeled edit with a small glyph button inside its right end. Pressing the button
// with the left mouse button puts the focus in the edit and fires OnRightButtonClick;
// the button itself never takes the focus, stays unpressed and gives no click.
class TZoLabBtnEdit : public TZoLabeledEdit {
    Q_OBJECT

public:
    explicit TZoLabBtnEdit(QWidget* parent = nullptr);
    ~TZoLabBtnEdit() override;

    TZoRightButton& RightButton() { return *FRightButton; }
    // The button control, in the edit's widget coordinates.
    QToolButton* Button() const { return FButton.data(); }

    // Places and sizes the button (in client coordinates, see ClientOrigin), then
    // sets the text margins.
    virtual void UpdateRightButton();
    // Keeps the text clear of the button.
    virtual void UpdateEditMargins();

    // The button's mouse-down handling.
    void RightButtonMouseDown(Qt::MouseButton button);

public slots:
    // QLineEdit's own cut and paste slots change even a read-only edit; these do
    // nothing then. (Its keys and context menu already respect read-only.)
    void cut();
    void paste();

signals:
    void OnRightButtonClick(QObject* Sender);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void FrameChanged() override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QPointer<QToolButton> FButton;
    std::unique_ptr<TZoRightButton> FRightButton;
};

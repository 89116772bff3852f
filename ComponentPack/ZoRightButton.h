#pragma once

#include "ComponentPack/ZoButtonGlyphs.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QToolButton>

class TZoLabBtnEdit;

// The settings of a button edit's right button. Owned by the edit.
class TZoRightButton {
public:
    // Loads the bsDefault glyph into the button.
    TZoRightButton(QToolButton* button, TZoLabBtnEdit* edit);

    // The button's glyph: a strip of the normal and the disabled image side by side.
    // Assigning it counts only while Style is bsCustom.
    QImage Glyph() const { return FGlyph; }
    void SetGlyph(const QImage& value);
    bool Visible() const;
    // The edit places its button again after a change.
    void SetVisible(bool value);
    QString Hint() const;
    void SetHint(const QString& value);
    bool Enabled() const;
    void SetEnabled(bool value);
    TZoButtonStyle Style() const { return FStyle; }
    // Each built-in style loads a fresh copy of its glyph; bsCustom clears the glyph.
    void SetStyle(TZoButtonStyle value);

    // The width the button gets back when it is shown again.
    int ButtonWidth() const { return FButtonWidth; }
    void SetButtonWidth(int value) { FButtonWidth = value; }

private:
    void ShowGlyph();

    QPointer<QToolButton> FButton;
    TZoLabBtnEdit* FEdit;
    QImage FGlyph;
    TZoButtonStyle FStyle = bsDefault;
    int FButtonWidth = 0;
};

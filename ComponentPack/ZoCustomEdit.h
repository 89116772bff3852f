#pragma once

#include <QColor>
#include <QLineEdit>
#include <QMargins>
#include <QPoint>
#include <QString>

#include <cstdint>

// A single-line edit with a flat one-pixel border in a colour of its own.
//
// Like the platform's edit, the widget is a border area around a client area: two
// pixels wide with the 3D look (the default), one without. Text margins are kept
// relative to the client area; the kit's buttons are placed in client coordinates.
class TZoCustomEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TZoCustomEdit(QWidget* parent = nullptr);

    // A plain RGB value: red in bits 0-7, green in 8-15, blue in 16-23.
    int32_t BorderColor() const { return FBorderColor; }
    void SetBorderColor(int32_t value);
    QString About() const { return FAbout; }
    void SetAbout(const QString& value) { FAbout = value; }
    bool Ctl3D() const { return FCtl3D; }
    void SetCtl3D(bool value);

    QPoint ClientOrigin() const;
    // Left and right text margins inside the client area.
    QMargins EditMargins() const { return FEditMargins; }
    void SetEditMargins(int left, int right);

    static QColor ToQColor(int32_t color);

protected:
    // The border area changed size.
    virtual void FrameChanged() {}

    void paintEvent(QPaintEvent* event) override;

private:
    int32_t FBorderColor = 13553358;
    QString FAbout;
    bool FCtl3D = true;
    QMargins FEditMargins;
};

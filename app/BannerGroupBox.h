#pragma once

#include <QWidget>

// A group of controls framed by a thin line and headed by a full-width caption banner.
// Children are placed by their positions relative to the group, banner included.
class TBannerGroupBox final : public QWidget {
public:
    TBannerGroupBox(const QString& caption, QWidget* parent = nullptr);

    QString Caption() const { return FCaption; }

    static constexpr int BannerHeight = 19;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString FCaption;
};

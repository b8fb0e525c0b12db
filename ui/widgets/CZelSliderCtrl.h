#pragma once

// The slider of the dark panes: a (35, 35, 35) background, no focus
// rectangle, and a tool tip that shows the position inverted (maximum +
// minimum - position), as a vertical slider reads with its top as the
// maximum. GUI thread only.

#include <QSlider>

class CZelSliderCtrl : public QSlider {
    Q_OBJECT
public:
    explicit CZelSliderCtrl(Qt::Orientation orientation = Qt::Vertical, QWidget* parent = nullptr);
    ~CZelSliderCtrl() override;

    // The tool tip's text for the current position.
    QString ToolTipText() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

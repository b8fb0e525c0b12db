#pragma once

// The program's tab view: a tab widget whose page, header and tabs its tab
// theme draws (the style draws it while it has none). Views are added with a
// caption and a child widget. GUI thread only.

#include "ui/widgets/CZelTabBaseTheme.h"

#include <QTabWidget>

#include <memory>

class CZelTabView : public QTabWidget {
    Q_OBJECT
public:
    explicit CZelTabView(QWidget* parent = nullptr);
    ~CZelTabView() override;

    // Installs the theme (the previous one is deleted); null gives the style's look.
    void SetTheme(std::unique_ptr<CZelTabBaseTheme> theme);
    const CZelTabBaseTheme* Theme() const { return mTheme.get(); }

    // Adds a tab titled `caption` showing `child`; returns its index.
    int AddView(const QString& caption, QWidget* child);
    void SetCurrentView(int index) { setCurrentIndex(index); }

    // The orientation given by the tab position.
    static CZelTabBaseTheme::Orientation OrientationOf(QTabWidget::TabPosition position);
    // The geometry the theme draws from.
    CZelTabBaseTheme::Control ThemeControl() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<CZelTabBaseTheme> mTheme;
};

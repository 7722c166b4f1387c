// The view of a two-page screen: the pages fill it and the page control
// (with an optional small button at its right end) lies over their bottom
// edge.
#pragma once

#include "platform/ui/PageControl.h"

#include <QPointer>
#include <QWidget>


class NQPagesHostView : public QWidget {
    Q_OBJECT
public:
    static constexpr int PageControlHeight = 24;

    explicit NQPagesHostView(QWidget* parent = nullptr);

    void setPagesView(QWidget* view);
    void setPageControl(PageControl* control);
    void setCornerButton(QWidget* button);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutChildren();

    QPointer<QWidget> m_pagesView;
    QPointer<PageControl> m_pageControl;
    QPointer<QWidget> m_cornerButton;
};

// The row of dots under paged content: how many pages and which one is in
// front. A tap on the right half moves one page on, on the left half one
// back, and emits valueChanged(); setting the page from code emits nothing.
// Tab reaches it; then Right and Left move one page on and back, and
// Return or Space moves on (from the last page back to the first).
#pragma once

#include <QWidget>

class PageControl : public QWidget {
    Q_OBJECT
public:
    explicit PageControl(QWidget* parent = nullptr);

    int numberOfPages() const { return m_pages; }
    void setNumberOfPages(int pages);
    int currentPage() const { return m_current; }
    // Kept within 0 .. numberOfPages - 1.
    void setCurrentPage(int page);
    bool hidesForSinglePage() const { return m_hidesForSinglePage; }
    void setHidesForSinglePage(bool hides);

    // What a tap at that x position does.
    void tapAt(int x);

    QSize sizeHint() const override;

signals:
    void valueChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refreshVisibility();

    int m_pages = 0;
    int m_current = 0;
    bool m_hidesForSinglePage = false;
};

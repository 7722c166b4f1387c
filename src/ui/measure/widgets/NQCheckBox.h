// A check box button for one test target: a check mark image (15 x 15 at
// (15, 10)) over an optional picture of the target (the info image, from
// (15, 10) to 15 points short of the right edge and 20 short of the
// bottom), and its title in a 15-point band 5 points above the bottom. A
// tap toggles the state and tells the delegate; setChecked() sets the state
// and tells the delegate even when nothing changed; setSelected() only
// changes the look.
#pragma once

#include "platform/ui/WeakDelegate.h"

#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVariant>

class NQCheckBox;
class QLabel;

class NQCheckBoxDelegate {
public:
    virtual ~NQCheckBoxDelegate() = default;
    virtual void didSelectedCheckBox(NQCheckBox* checkBox, bool checked) {}
};

class NQCheckBox : public QPushButton {
    Q_OBJECT
public:
    static inline const QString UncheckedImageName = QStringLiteral("checkbox1_unchecked.png");
    static inline const QString CheckedImageName = QStringLiteral("checkbox1_checked.png");

    explicit NQCheckBox(NQCheckBoxDelegate* delegate, QWidget* parent = nullptr);

    NQCheckBoxDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(NQCheckBoxDelegate* delegate) { m_delegate = delegate; }
    bool checked() const { return m_checked; }
    void setChecked(bool checked);
    // The look only: reports nothing.
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    QVariant userInfo() const { return m_userInfo; }
    void setUserInfo(const QVariant& info) { m_userInfo = info; }

    QPixmap infoImage() const { return m_infoImage; }
    // Shows the picture; the same image again changes nothing.
    void setInfoImage(const QPixmap& image);
    QLabel* infoImageView() const { return m_infoImageView; }
    QLabel* checkImageView() const { return m_checkImageView; }
    QColor titleColor() const { return m_titleColor; }
    void setTitleColor(const QColor& color);

    // The tap action.
    void checkboxBtnChecked();

    // Where the check image and the title go for a content rectangle.
    static QRect imageRectForContentRect(const QRect& rect);
    static QRect titleRectForContentRect(const QRect& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void notifyDelegate();
    void refreshCheckImage();

    WeakDelegate<NQCheckBoxDelegate> m_delegate;
    bool m_checked = false;
    bool m_selected = false;
    int m_tag = 0;
    QVariant m_userInfo;
    QPixmap m_infoImage;
    QLabel* m_infoImageView = nullptr;
    QLabel* m_checkImageView = nullptr;
    QColor m_titleColor = Qt::black;
};

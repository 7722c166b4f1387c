// The look shared by every screen: the Fusion style with the phone's thin
// scroll indicator (PhoneStyle) and a light palette,
// a CJK font (WenQuanYi Micro Hei, which the interface's Chinese texts
// need) at phone sizes, and the tint colour of buttons and bar items.
#pragma once

#include <QColor>

class QApplication;

class Appearance {
public:
    static void apply(QApplication& application);
    static QColor tintColor() { return QColor(0x00, 0x7a, 0xff); }
    static QColor groupedBackgroundColor() { return QColor(0xef, 0xef, 0xf4); }
};

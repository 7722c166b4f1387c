// The small images of the test screens, looked up by their resource name
// ("checkbox1_checked.png", "down_dark0.png", "http_baidu.png", ...): an
// image of the application's resources under ":/images/" when one is
// there, else the picture drawn here for that name, so every screen has its
// icons without shipping bitmaps. Unknown names give a null pixmap. Main
// thread only (the drawings are cached).
#pragma once

#include <QPixmap>
#include <QString>

class NQImageNamed {
public:
    static QPixmap imageNamed(const QString& name);
    // True when a drawing or resource exists for the name.
    static bool hasImage(const QString& name);
};

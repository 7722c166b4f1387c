#include "platform/ui/Appearance.h"

#include "platform/ui/PhoneStyle.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>

void Appearance::apply(QApplication& application)
{
    // Once per application: a second call keeps the style it set.
    if (!qobject_cast<PhoneStyle*>(application.style()))
        application.setStyle(new PhoneStyle);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Button, QColor(0xf7, 0xf7, 0xf7));
    palette.setColor(QPalette::ButtonText, tintColor());
    palette.setColor(QPalette::Highlight, tintColor());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    application.setPalette(palette);

    QFont font = application.font();
    const QStringList families = QFontDatabase::families();
    for (const QString& family : {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")}) {
        if (families.contains(family)) {
            font.setFamilies({family});
            break;
        }
    }
    font.setPixelSize(15);
    // Text is drawn unhinted, as the phone draws it: glyph shapes and widths
    // keep the design's proportions at every size, and no glyph goes through
    // the auto-hinter, whose analysis of a CJK face on its first use is a
    // large part of the time to the first frame.
    font.setHintingPreference(QFont::PreferNoHinting);
    application.setFont(font);
}

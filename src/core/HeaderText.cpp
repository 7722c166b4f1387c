#include "core/HeaderText.h"

namespace HeaderText {

QString withoutControls(const QString& text)
{
    if (text.isNull())
        return text;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            continue;
        out.append(c);
    }
    return out;
}

} // namespace HeaderText

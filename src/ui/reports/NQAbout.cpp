/*
 * Fills a plain settings row and, on a tap, opens an alert with the text from aboutMessage() and
 * no delegate to answer.
 */
#include "ui/reports/NQAbout.h"

QString NQAbout::aboutMessage()
{
    return QStringLiteral("\r\n%1\r\n\r\n@2015").arg(QStringLiteral("莫尔万塔通信技术有限公司"));
}

void NQAbout::initData()
{
    setCellText(QStringLiteral("关于"));
    setCellDetailText(QStringLiteral(""));
    setAccessoryType(AccessoryNone);
}

void NQAbout::didSelect()
{
    auto* alert = new AlertView(QStringLiteral("关于"), aboutMessage(), nullptr, QStringLiteral("确定"));
    alert->show();
}

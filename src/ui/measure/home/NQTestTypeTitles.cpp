/*
 * Answers from two fixed lists of type numbers that must stay in step: a type added to hasPages
 * without a case in titleForType gets an empty title.
 */
#include "ui/measure/home/NQTestTypeTitles.h"

bool NQTestTypeTitles::hasPages(int type)
{
    return type == 3 || type == 4 || type == 5 || type == 10 || type == 11;
}

QString NQTestTypeTitles::titleForType(int type)
{
    switch (type) {
    case 3:
        return QStringLiteral("Ping测试");
    case 4:
        return QStringLiteral("网页浏览");
    case 5:
        return QStringLiteral("DNS测试");
    case 10:
        return QStringLiteral("视频浏览");
    case 11:
        return QStringLiteral("路由跟踪");
    default:
        return QString();
    }
}

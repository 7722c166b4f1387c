/*
 * Turns an annotation's userInfo or a set colour into the single picture a marker shows. Each view
 * type picks a colour or shape, has NQMapMarkerImages draw it and hands the result to setDotLayer,
 * which replaces the previous picture. The two plain dot views rebuild themselves when they are
 * put on a superview; the base-station view draws only when one of its rebuild methods is called,
 * so its level and serving flag must be set first.
 */
#include "ui/monitor/NQMapDotViews.h"

#include "ui/monitor/NQAnnotation.h"
#include "ui/monitor/NQMapMarkerImages.h"

namespace {

// The integer value of a number or of the leading digits of a text (with
// an optional sign); 0 when there are none.
int integerValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return 0;
    const int type = value.metaType().id();
    // Numbers are cut toward zero, so -95.7 reads as -95, just as the text "-95.7 dBm" does below.
    if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Double
        || type == QMetaType::UInt || type == QMetaType::ULongLong || type == QMetaType::Float)
        return int(value.toDouble());
    const QString text = value.toString().trimmed();
    qsizetype end = 0;
    if (end < text.size() && (text[end] == u'-' || text[end] == u'+'))
        ++end;
    while (end < text.size() && text[end].isDigit())
        ++end;
    bool ok = false;
    const int number = text.left(end).toInt(&ok);
    // A lone sign, no digits or a number too large for int all fail the conversion and read as 0.
    return ok ? number : 0;
}

double floatValue(const QVariant& value)
{
    bool ok = false;
    const double number = value.toString().trimmed().toDouble(&ok);
    if (ok)
        return number;
    // The leading number of a text such as "90deg".
    const QString text = value.toString().trimmed();
    qsizetype end = 0;
    // A minus counts only in first place, so "-45.5deg" gives -45.5; "1.2.3" is taken whole, fails
    // to convert and gives 0.
    while (end < text.size() && (text[end].isDigit() || text[end] == u'.' || (end == 0 && text[end] == u'-')))
        ++end;
    const double leading = text.left(end).toDouble(&ok);
    return ok ? leading : 0.0;
}

} // namespace

NQMapMarkerView::NQMapMarkerView(std::shared_ptr<MapAnnotation> annotation, const QString& reuseIdentifier)
    : MapAnnotationView(std::move(annotation), reuseIdentifier)
    , m_annotationColor(NQMapMarkerImages::annotationColor())
{
    setBoundsSize({23, 23});
    setCalloutOffset({0, 4});
}

QVariantMap NQMapMarkerView::annotationUserInfo() const
{
    const auto* marked = dynamic_cast<const NQAnnotation*>(annotation().get());
    return marked ? marked->userInfo() : QVariantMap();
}

void NQMapMarkerView::setDotLayer(const QImage& image)
{
    setContents(image, NQMapMarkerImages::layerScale());
}

QColor NQMapDotView::colorForRscp(const QVariant& rscp)
{
    const int level = integerValue(rscp);
    // The limits rise, so the first match decides: -100 fails this test and stops at red, while a
    // missing level reads 0 and falls through to the last gray.
    if (level <= -120)
        return NQMapMarkerImages::gray();
    if (level <= -95)
        return QColor(255, 0, 0);
    if (level <= -85)
        return QColor(255, 255, 0);
    if (level <= -75)
        return QColor(0, 0, 255);
    if (level <= -10)
        return QColor(0, 255, 0);
    return NQMapMarkerImages::gray();
}

void NQMapDotView::rebuildLayers()
{
    setDotLayer(NQMapMarkerImages::dotImage(colorForRscp(annotationUserInfo().value(QStringLiteral("rscp")))));
}

void NQMapDotView::willMoveToSuperview(QWidget* superview)
{
    if (superview)
        rebuildLayers();
}

void NQMapDotView::setAnnotation(std::shared_ptr<MapAnnotation> annotation)
{
    MapAnnotationView::setAnnotation(std::move(annotation));
    // A reused view shows the sample it now stands for.
    rebuildLayers();
}

void NQMapSelectDotView::rebuildLayers()
{
    // setAnnotationColor only stores the colour, so a change made after this needs another rebuild
    // to show.
    setDotLayer(NQMapMarkerImages::dotImage(annotationColor()));
}

void NQMapSelectDotView::willMoveToSuperview(QWidget* superview)
{
    if (superview)
        rebuildLayers();
}

NQBSMapDotView::NQBSMapDotView(std::shared_ptr<MapAnnotation> annotation, const QString& reuseIdentifier)
    : NQMapMarkerView(std::move(annotation), reuseIdentifier)
{
    m_dataDic = annotationUserInfo();
}

void NQBSMapDotView::rebuildLayers(bool selected)
{
    setDotLayer(getNewDotLayer(selected ? QColor(0, 255, 0) : QColor(0, 0, 255)));
}

QImage NQBSMapDotView::getNewDotLayer(const QColor& color) const
{
    // Class 1 is tested before the serving cell, so such a site stays a green dot even when
    // serving or selected.
    if (integerValue(m_dataDic.value(QStringLiteral("BSCLASS"))) == 1)
        return dotAnnotationImage();
    if (m_isServerCell)
        return shanXingAnnotationImage(NQMapMarkerImages::orange());
    return shanXingAnnotationImage(color);
}

QImage NQBSMapDotView::shanXingAnnotationImage(const QColor& color) const
{
    // A level of 14 or less, including the initial 0, gives a null picture.
    return NQMapMarkerImages::sectorImage(m_level, floatValue(m_dataDic.value(QStringLiteral("AZIMUTH"))), color);
}

QImage NQBSMapDotView::dotAnnotationImage() const
{
    return NQMapMarkerImages::dotImage(QColor(0, 255, 0));
}

void NQBSMapDotView::rebuildBSTowerLayers()
{
    setDotLayer(NQMapMarkerImages::towerImage());
}

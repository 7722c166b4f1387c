// Shared pieces of the indoor-survey screens: the icons they show (drawn
// here, looked up by their resource names), a section header whose parts
// are placed again whenever the table's width changes, the signal text of
// a snapshot, and the relay that brings the report uploader's events to a
// screen on the main thread.
#pragma once

#include "reports/LogUploaderDelegate.h"

#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class NQUIButton;

namespace NQIndoorImages {
// "indooradd.png", "indoordel.png", "indoorexpanse" / "indoorexpanse.png",
// "indoorcamera.png", "upload.png"; an empty icon for any other name.
QIcon icon(const QString& name);
// The picture shown in place of a photograph that could not be loaded.
QImage photoPlaceholder(const QSize& size);
} // namespace NQIndoorImages

// A white section header of a fixed height with a light-gray line at its
// bottom; `layout` places the header's parts for a given width, at once and
// after every resize.
class NQIndoorHeaderView : public QWidget {
    Q_OBJECT
public:
    NQIndoorHeaderView(int height, QWidget* parent = nullptr);
    void setLayoutFunction(std::function<void(int width)> layout);

    // Helpers for the parts of a header.
    QLabel* addLabel(int pointSize, const QColor& color);
    NQUIButton* addButton(int tag, const QVariant& userInfo, const QString& iconName = QString());
    // The parts of a foldable section's header: its name (18 black,
    // "nameLabel"), the time under it (14 gray, "timeLabel") and the button
    // over the whole header that folds the section ("expanseButton", tagged
    // 100 + section and carrying the section's record).
    QLabel* addNameLabel(const QString& text);
    QLabel* addTimeLabel(const QString& text);
    NQUIButton* addFoldButton(int section, const QVariantMap& record);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(int)> m_layout;
};

// A tap on a section's fold button (see addFoldButton): closes the open
// section when it is the one tapped, else opens the tapped one with its
// record. openSection is -1 while none is open.
void NQIndoorToggleSection(const NQUIButton* sender, int& openSection, QVariantMap& openRecord);

// "eNBID:%@/ci:%@ 场强:%@" with the LTE eNodeB id, the cell id and the RSCP
// of the stored signal snapshot with that id; a missing value is empty.
QString NQIndoorSignalText(int signalSnapshotId);

// The uploader's listener for a screen: every event runs on the main thread
// and is dropped once the screen is gone.
class NQIndoorUploadRelay : public LogUploaderDelegate {
public:
    explicit NQIndoorUploadRelay(QObject* screen, LogUploaderDelegate* target);

    void onLogUploadStart() override;
    void onLogUploadSuccess() override;
    void onLogUploadFailed() override;
    void onLogUploadTimeout() override;
    void onLogUploadFinished(const QVariantMap& counts) override;

private:
    void forward(std::function<void(LogUploaderDelegate*)> reaction);

    QPointer<QObject> m_screen;
    LogUploaderDelegate* m_target;
};

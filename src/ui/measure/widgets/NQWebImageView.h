// An image view that shows a picture from a web address: the placeholder
// and a spinner at once, then the picture, loaded on a worker thread
// through a file cache (one file per address under the caches folder). A
// view reused for another picture meanwhile gets another tag and keeps its
// picture: the loaded one is shown only while the tag still equals the
// request's flag. A failed load shows no picture and caches nothing. Every
// load has a time-out.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QUrl>

class ActivityIndicatorView;

class NQWebImageView : public QLabel {
    Q_OBJECT
public:
    static constexpr int SpinnerTag = 20000;
    static constexpr int LoadTimeoutMs = 15000;

    explicit NQWebImageView(QWidget* parent = nullptr);

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    void setWebImage(const QUrl& url, const QPixmap& placeHolder, int downloadFlag);
    // Makes the view visible.
    void willEndDisplay();

    // The cache file of an address.
    static QString cachePathForUrl(const QUrl& url);
    // The spinners of requests still loading.
    int runningSpinners() const;

signals:
    // A request ended (shown tells whether its picture was put up).
    void webImageFinished(int downloadFlag, bool shown);

private:
    int m_tag = 0;
};

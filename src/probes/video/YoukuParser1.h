// Turns a video page of the "youku" site into a playlist address: loads
// the page in a web page that is never shown, lets the page's own scripts
// run, and after each finished load reads the sources of its video
// elements; the first source longer than 10 characters is the answer. A
// failed load answers the empty text (a load that was only stopped or
// replaced does not); so does a page that shows no such source within 101
// poll ticks of 0.1 s. Answers exactly once, later, on the main thread.
// After cancel() or destruction nothing is answered. Without the web
// engine (not runnable here, or its module missing) the answer is the
// empty text.
#pragma once

#include "platform/foundation/AnswerOnce.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

class WebPage;

class YoukuParser1 : public QObject {
    Q_OBJECT
public:
    using Answer = std::function<void(const QString&)>;

    static constexpr int kPollIntervalMs = 100;
    static constexpr int kGiveUpTick = 101;
    static constexpr int kMinSourceLength = 11;

    explicit YoukuParser1(QObject* parent = nullptr);
    ~YoukuParser1() override;

    // Starts loading the page; a run still going is dropped without an answer.
    void getM3U8URLByVideoID(const QString& pageAddress, Answer success);
    void cancel();

    // One poll tick: gives up at tick 101 while the page is still loading.
    void needUpdateData();
    // The first source longer than 10 characters, or the empty text.
    static QString firstUsableSource(const QStringList& sources);

    // Poll ticks since the page load began.
    int timeout() const { return m_timeout; }
    WebPage* videoWebView() const { return m_videoWebView.get(); }

private:
    void webViewDidFinishLoad();
    void webViewDidFailLoad(int errorCode, const QString& description);
    void dropView();
    void finish(const QString& address);

    std::unique_ptr<WebPage> m_videoWebView;
    QTimer m_timeoutTimer;
    int m_timeout = 0;
    AnswerOnce<QString> m_answer;
};

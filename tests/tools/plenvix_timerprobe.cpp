// plenvix-timerprobe: how long the delays users see really last, for
// comparing with sleep(1) in bench/. Exits when the delay has passed.
//
//   plenvix-timerprobe alert     the ping screen's end alert "测试完成"
//                                (offscreen): exits when it has closed itself
//   plenvix-timerprobe silence   a report post to a loopback peer that
//                                accepts and never answers, with the silent
//                                log upload's 15 s time-out: exits when the
//                                post has failed
//
// Prints the measured milliseconds. Exit status 0, 1 when the delay did not
// end as expected, 2 on bad arguments.
#include "core/BusiMsgExchange.h"
#include "platform/ui/AlertView.h"
#include "reports/NQSilenceLogUploader.h"
#include "ui/measure/live/NQPingViewController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    QElapsedTimer clock;
    int status = 1;

    if (mode == QLatin1String("alert")) {
        NQPingViewController screen;
        screen.view();
        clock.start();
        screen.onTaskFinish({});
        // The end shows once the end's turn of the event loop is over.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        if (AlertView::visibleAlerts().isEmpty())
            return 1;
        QTimer poll;
        poll.setTimerType(Qt::PreciseTimer);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (AlertView::visibleAlerts().isEmpty()) {
                status = 0;
                app.quit();
            }
        });
        poll.start(1);
        app.exec();
    } else if (mode == QLatin1String("silence")) {
        QTcpServer silent;
        if (!silent.listen(QHostAddress::LocalHost))
            return 1;
        BusiMsgPost post;
        post.url = QUrl(QStringLiteral("http://127.0.0.1:%1/busimsg").arg(silent.serverPort()));
        post.body = QByteArray(64, 'x');
        post.timeoutMs = NQSilenceLogUploader::PostTimeoutMs;
        clock.start();
        BusiMsgExchange::postAsync(post, &app, [&](const BusiMsgResult& r) {
            status = r.replied ? 1 : 0;
            app.quit();
        });
        app.exec();
    } else {
        std::fprintf(stderr, "usage: plenvix-timerprobe alert|silence\n");
        return 2;
    }
    std::printf("%.1f\n", double(clock.nsecsElapsed()) / 1e6);
    return status;
}

// Events of the video player (VideoPlayer) to its delegate, delivered on the
// main thread. Every operation does nothing by default.
//   preferences   asked once at each prepareAsync(), before the stream is
//                 opened: the delegate may set the player's options
//   prepared      the stream is open, its duration known; start() plays it
//   buffering     start: playback waits for data (the clock stands still);
//                 update: how full the wait's buffer is, 0 to 100, 0 at
//                 the start of every wait; end: the whole stream has been
//                 read, nothing more will be downloaded
//   download rate kilobytes per second read from the stream, every 0.5 s
//   track lagging the decoder could not keep up and dropped late pictures
//   complete      the stream played to its end
//   error         the stream could not be opened or read; nothing more
//                 follows until the next prepareAsync()
#pragma once

#include <QString>

class VideoPlayer;

class VideoPlayerDelegate {
public:
    virtual ~VideoPlayerDelegate() = default;

    virtual void mediaPlayerManagerPreference(VideoPlayer* player) {}
    virtual void mediaPlayerPlayerPreference(VideoPlayer* player) {}
    virtual void mediaPlayerDidPrepared(VideoPlayer* player) {}
    virtual void mediaPlayerBufferingStart(VideoPlayer* player) {}
    virtual void mediaPlayerBufferingUpdate(VideoPlayer* player, int progress) {}
    virtual void mediaPlayerBufferingEnd(VideoPlayer* player) {}
    virtual void mediaPlayerDownloadRate(VideoPlayer* player, int kilobytesPerSecond) {}
    virtual void mediaPlayerVideoTrackLagging(VideoPlayer* player) {}
    virtual void mediaPlayerPlaybackComplete(VideoPlayer* player) {}
    virtual void mediaPlayerError(VideoPlayer* player, int errorCode, const QString& message) {}
};

// The interface of the media module (libplenvix-media.so, over Qt
// Multimedia; see Media): short sounds, the camera, and a stream played by
// the system's own player. Only Media and the module use it.
//
// Objects made by the module are used on the main thread. Their events go to
// plain functions (no signals cross the module's border), called on the
// main thread; an object may be deleted inside one of its own events.
#pragma once

#include <QImage>
#include <QString>
#include <QUrl>
#include <QtPlugin>
#include <functional>
#include <memory>

class QObject;
class QWidget;

// The first camera with its live preview and a still capture.
class CameraCapture {
public:
    struct Events {
        std::function<void(const QImage&)> captured; // a picture was taken
        std::function<void()> failed;                // a capture failed
    };
    // Deleting it stops the camera.
    virtual ~CameraCapture() = default;
    // The preview (a child of the parent it was made with).
    virtual QWidget* preview() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isReadyForCapture() const = 0;
    // Takes a picture (captured or failed follows).
    virtual void capture() = 0;
};

// One stream in the system's player.
class MediaPlayback {
public:
    // The player's media statuses.
    enum class Status { NoMedia, Loading, Loaded, Stalled, Buffering, Buffered, EndOfMedia, Invalid };
    struct Events {
        std::function<void(Status)> status;
        std::function<void(const QString&)> error; // the player's error text
    };
    // Deleting it stops the player.
    virtual ~MediaPlayback() = default;
    virtual void setSource(const QUrl& url) = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual qint64 durationMs() const = 0;
    virtual qint64 positionMs() const = 0;
    // The video and audio bit rates the stream names, added (bits per
    // second); 0 for a rate it does not name.
    virtual double namedBitRate() const = 0;
};

class MediaPlugin {
public:
    virtual ~MediaPlugin() = default;
    // Plays a sound file loopCount times; the sound is a child of owner and
    // is deleted once it has played.
    virtual void playSound(QObject* owner, const QUrl& source, int loopCount) = 0;
    // Whether a camera is found.
    virtual bool hasCamera() = 0;
    // The first camera, its preview a child of previewParent.
    virtual std::unique_ptr<CameraCapture> createCameraCapture(QWidget* previewParent,
                                                               CameraCapture::Events events) = 0;
    // A player whose pictures go to view when it is a video view of this
    // module, else to an output that shows nothing (the player's clock
    // needs some output to run).
    virtual std::unique_ptr<MediaPlayback> createPlayback(QObject* view, MediaPlayback::Events events) = 0;
    // A video view for a player, a child of parent.
    virtual QWidget* createVideoView(QWidget* parent) = 0;
};

#define PlenvixMediaPlugin_iid "org.plenvix.MediaPlugin/1"
Q_DECLARE_INTERFACE(MediaPlugin, PlenvixMediaPlugin_iid)

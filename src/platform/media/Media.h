// Short sounds, the camera and the system's own player (Qt Multimedia, with
// the sound server and audio codec libraries it brings) live in a module
// loaded on first use, libplenvix-media.so (see LazyModule): a run that
// plays no sound, opens no camera and plays no stream in the system's
// player never maps them. Each call below loads the module (once); where it
// cannot be loaded the call does nothing and says so (null, false, and the
// error), and an alert names the missing file on screen.
//
// A video view for the system's player is made here too: a screen that
// shows one makes it when it needs it, never in its layout at start.
// Main thread only.
#pragma once

#include "platform/media/MediaPlugin.h"

class Media {
public:
    static constexpr const char* kModuleName = "plenvix-media";

    // Plays a sound file loopCount times (a child of owner while it plays).
    static bool playSound(QObject* owner, const QUrl& source, int loopCount, QString* error = nullptr);
    // Whether a camera is found; false without the module.
    static bool hasCamera(QString* error = nullptr);
    static std::unique_ptr<CameraCapture> createCameraCapture(QWidget* previewParent, CameraCapture::Events events,
                                                              QString* error = nullptr);
    static std::unique_ptr<MediaPlayback> createPlayback(QObject* view, MediaPlayback::Events events,
                                                         QString* error = nullptr);
    static QWidget* createVideoView(QWidget* parent, QString* error = nullptr);

    // True once the module is loaded in this process.
    static bool isLoaded();
    // Loads the module (once) without an alert: a caller that tells the
    // tester itself asks this first. False with *error set when missing.
    static bool available(QString* error = nullptr);
    // What the module is for, in the words of the alerts.
    static QString purpose() { return QStringLiteral("媒体组件"); }

private:
    static MediaPlugin* plugin(QString* error);
};

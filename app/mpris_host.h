#pragma once
// What the desktop's media controls see of the window and may ask of it.
// The window implements it; the MPRIS service on the session bus reads it
// and forwards the controls' calls to it.

#include <QString>
#include <QtGlobal>

struct MprisTrack {
    // A valid D-Bus object path, unique per track of the set, such as
    // /org/travik/track/3 (letters, digits and _ between the slashes).
    QString trackId;
    QString title;
    QString artist;
    QString album;  // the game
    qint64 lengthMicros = 0;  // 0: unknown

    bool operator==(const MprisTrack&) const = default;
};

class MprisHost {
public:
    virtual ~MprisHost() = default;

    virtual bool playing() const = 0;
    // The staged or playing track; nullopt-like empty trackId when none.
    virtual MprisTrack currentTrack() const = 0;
    virtual bool canGoNext() const = 0;
    virtual bool canGoPrevious() const = 0;
    virtual bool canPlay() const = 0;

    virtual void play() = 0;
    virtual void stop() = 0;
    virtual void next() = 0;
    virtual void previous() = 0;
    virtual void raise() = 0;
    virtual void quit() = 0;
};

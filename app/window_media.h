#pragma once
// The window as the desktop's media controls see it: the staged or playing
// track from its SPC tag, Play and Stop, and the jukebox's Next and Previous.

#include "mpris_host.h"

class CTravikDlg;

class WindowMedia : public MprisHost {
public:
    explicit WindowMedia(CTravikDlg& window) : m_window(window) {}

    bool playing() const override;
    MprisTrack currentTrack() const override;
    bool canGoNext() const override;
    bool canGoPrevious() const override;
    bool canPlay() const override;

    void play() override;
    void stop() override;
    void next() override;
    void previous() override;
    void raise() override;
    void quit() override;

private:
    CTravikDlg& m_window;
};

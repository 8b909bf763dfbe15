/*
 * Answers the desktop's media controls from the window's state: the staged SPC tag, whether a
 * transfer, worker or set is running, Play and Stop routed through the window's Play handler, and
 * Next and Previous handed to the jukebox.
 */
#include "window_media.h"

#include "sjis_text.h"
#include "travik_dlg.h"

#include <cstring>

namespace {

QString tagText(const char* field, std::size_t size) {
    // Tag fields need not end in a zero byte, so strnlen bounds the text by the field's size
    // before the Shift JIS decode.
    return decodeShiftJis(std::string(field, strnlen(field, size)));
}

}  // namespace

bool WindowMedia::playing() const {
    // A worker still finishing after Stop cleared the flag still counts as playing.
    return m_window.transferFlagSet() || m_window.workerRunning() || m_window.jukebox().running();
}

MprisTrack WindowMedia::currentTrack() const {
    MprisTrack track;
    const SpcFile& spc = m_window.stagedSpc();
    if (!spc.loaded)
        return track;
    // Track 0 is a staged file outside a running set.
    track.trackId = QStringLiteral("/org/travik/track/%1").arg(m_window.jukebox().number());
    track.title = tagText(spc.songTitle, sizeof spc.songTitle);
    track.artist = tagText(spc.artist, sizeof spc.artist);
    track.album = tagText(spc.gameTitle, sizeof spc.gameTitle);
    // The jukebox reports zero length outside a running set.
    track.lengthMicros = std::chrono::microseconds(m_window.jukebox().length()).count();
    return track;
}

bool WindowMedia::canGoNext() const { return m_window.jukebox().canGoNext(); }
bool WindowMedia::canGoPrevious() const { return m_window.jukebox().canGoPrevious(); }
bool WindowMedia::canPlay() const { return m_window.spcStaged() && !playing(); }

void WindowMedia::play() {
    if (canPlay())
        m_window.OnPlay();
}

void WindowMedia::stop() {
    // OnPlay acts as Stop only while a transfer or set runs; otherwise it would start an upload,
    // hence the check.
    if (m_window.transferFlagSet() || m_window.jukebox().running())
        m_window.OnPlay();  // Stop
}

void WindowMedia::next() { m_window.jukebox().next(); }
void WindowMedia::previous() { m_window.jukebox().previous(); }

void WindowMedia::raise() {
    m_window.show();
    m_window.QWidget::raise();
    m_window.activateWindow();
}

void WindowMedia::quit() { m_window.close(); }

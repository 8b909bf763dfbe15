#include "window_mpris.h"

#include "travik_dlg.h"

WindowMpris::WindowMpris(CTravikDlg& window) : m_service(window.mediaHost()) {
    // Queued: one step of the window can change twice before it settles (the
    // jukebox moves to the next track, then stages it); the bus hears only
    // the settled state, never a track id with the previous track's tag.
    QObject::connect(&window, &CTravikDlg::mediaChanged, &m_service, &MprisService::hostChanged,
                     Qt::QueuedConnection);
}

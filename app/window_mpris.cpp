#include "window_mpris.h"

#include "travik_dlg.h"

WindowMpris::WindowMpris(CTravikDlg& window) : m_service(window.mediaHost()) {
    QObject::connect(&window, &CTravikDlg::mediaChanged, &m_service, &MprisService::hostChanged);
}

#pragma once
// The desktop's media controls for one window: the MPRIS service on the
// window's media host, told of every change the window announces. The
// program and its tests build it the same way.

#include "mpris_service.h"

class CTravikDlg;

class WindowMpris {
public:
    explicit WindowMpris(CTravikDlg& window);

    const MprisService& service() const { return m_service; }

private:
    MprisService m_service;
};

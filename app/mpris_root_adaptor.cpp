#include "mpris_root_adaptor.h"

MprisRootAdaptor::MprisRootAdaptor(QObject* exported, MprisHost& host)
    : QDBusAbstractAdaptor(exported), m_host(host) {}

QString MprisRootAdaptor::identity() const {
    return QStringLiteral("Travik");
}

// The name of app/desktop/travik.desktop without its suffix.
QString MprisRootAdaptor::desktopEntry() const {
    return QStringLiteral("travik");
}

void MprisRootAdaptor::Raise() {
    m_host.raise();
}

void MprisRootAdaptor::Quit() {
    m_host.quit();
}

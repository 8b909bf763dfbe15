#include "mpris_player_adaptor.h"

#include <QStringList>

MprisPlayerAdaptor::MprisPlayerAdaptor(QObject* exported, MprisHost& host)
    : QDBusAbstractAdaptor(exported), m_host(host) {}

QString MprisPlayerAdaptor::statusText(bool playing) {
    return playing ? QStringLiteral("Playing") : QStringLiteral("Stopped");
}

// No track is an empty map; an empty field or an unknown length is left
// out. The types are the ones MPRIS names: the track id an object path, the
// artists a list, the length 64-bit microseconds.
QVariantMap MprisPlayerAdaptor::metadataOf(const MprisTrack& track) {
    QVariantMap map;
    if (track.trackId.isEmpty())
        return map;
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(track.trackId)));
    if (!track.title.isEmpty())
        map.insert(QStringLiteral("xesam:title"), track.title);
    if (!track.artist.isEmpty())
        map.insert(QStringLiteral("xesam:artist"), QStringList{track.artist});
    if (!track.album.isEmpty())
        map.insert(QStringLiteral("xesam:album"), track.album);
    if (track.lengthMicros > 0)
        map.insert(QStringLiteral("mpris:length"), qlonglong(track.lengthMicros));
    return map;
}

// Each control does nothing when the host says it cannot be done now, as
// MPRIS asks of a control whose Can… property is false.
void MprisPlayerAdaptor::Next() {
    if (m_host.canGoNext())
        m_host.next();
}

void MprisPlayerAdaptor::Previous() {
    if (m_host.canGoPrevious())
        m_host.previous();
}

void MprisPlayerAdaptor::Play() {
    if (!m_host.playing() && m_host.canPlay())
        m_host.play();
}

void MprisPlayerAdaptor::Stop() {
    if (m_host.playing())
        m_host.stop();
}

// The desktop's one play button sends this: the board cannot pause, so it
// stops a playing track and plays a stopped one.
void MprisPlayerAdaptor::PlayPause() {
    if (m_host.playing())
        m_host.stop();
    else
        Play();
}

// CanPause is false, so Pause does nothing; PlayPause or Stop stop.
void MprisPlayerAdaptor::Pause() {}

void MprisPlayerAdaptor::Seek(qlonglong) {}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath&, qlonglong) {}

void MprisPlayerAdaptor::OpenUri(const QString&) {}

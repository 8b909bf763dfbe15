#pragma once
// The MPRIS player interface. The board plays or it does not: there is no
// pause, no seeking and no volume, so those are fixed.

#include "mpris_host.h"

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QVariantMap>

class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(double Volume READ volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    MprisPlayerAdaptor(QObject* exported, MprisHost& host);

    // The values as they go on the bus; the service announces changes in
    // the same form.
    static QString statusText(bool playing);
    static QVariantMap metadataOf(const MprisTrack& track);

    QString playbackStatus() const { return statusText(m_host.playing()); }
    QVariantMap metadata() const { return metadataOf(m_host.currentTrack()); }
    double rate() const { return 1.0; }
    void setRate(double) {}  // one speed only
    double volume() const { return 1.0; }
    qlonglong position() const { return 0; }
    bool canGoNext() const { return m_host.canGoNext(); }
    bool canGoPrevious() const { return m_host.canGoPrevious(); }
    bool canPlay() const { return m_host.canPlay(); }
    bool canPause() const { return false; }
    bool canSeek() const { return false; }
    bool canControl() const { return true; }

public slots:
    void Next();
    void Previous();
    void Play();
    void Stop();
    void PlayPause();
    void Pause();
    void Seek(qlonglong offsetMicros);
    void SetPosition(const QDBusObjectPath& trackId, qlonglong positionMicros);
    void OpenUri(const QString& uri);

signals:
    void Seeked(qlonglong positionMicros);

private:
    MprisHost& m_host;
};

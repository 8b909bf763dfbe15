#pragma once
// MPRIS 2 on the session bus, as org.mpris.MediaPlayer2.travik, for as long
// as the object lives. Without a session bus it does nothing. It lives on
// the window's thread: the controls' calls reach the host there, through the
// event loop, and hostChanged() is called there.

#include "mpris_host.h"

#include <QObject>
#include <QString>

#include <memory>

class MprisService : public QObject {
    Q_OBJECT
public:
    explicit MprisService(MprisHost& host, QObject* parent = nullptr);
    ~MprisService() override;

    // False when there is no session bus or the name is taken; the window
    // runs on without it.
    bool registered() const;

    // The name held on the bus: org.mpris.MediaPlayer2.travik, or, while
    // another window holds that, ….travik.instance<pid>. Empty when not
    // registered.
    QString busName() const;

    // The host's state changed (play, stop, another track): sends
    // PropertiesChanged for what differs from what was last announced.
    void hostChanged();

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

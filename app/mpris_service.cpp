#include "mpris_service.h"

#include "mpris_player_adaptor.h"
#include "mpris_root_adaptor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QStringList>

#include <atomic>

namespace {

const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kBaseName = QStringLiteral("org.mpris.MediaPlayer2.travik");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// Where libdbus looks for the session bus: the variable, else the user bus
// socket of systemd's session. Read here rather than left to libdbus, which
// reads it once per process and would also try to autolaunch a bus.
QString sessionBusAddress() {
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString socket = runtime + QStringLiteral("/bus");
    if (!runtime.isEmpty() && QFileInfo(socket).exists())
        return QStringLiteral("unix:path=") + socket;
    return {};
}

// What PropertiesChanged compares against.
struct PlayerState {
    bool playing = false;
    MprisTrack track;
    bool canGoNext = false;
    bool canGoPrevious = false;
    bool canPlay = false;

    static PlayerState of(const MprisHost& host) {
        return {host.playing(), host.currentTrack(), host.canGoNext(), host.canGoPrevious(),
                host.canPlay()};
    }
};

QVariantMap changes(const PlayerState& before, const PlayerState& now) {
    QVariantMap changed;
    if (now.playing != before.playing)
        changed.insert(QStringLiteral("PlaybackStatus"), MprisPlayerAdaptor::statusText(now.playing));
    if (!(now.track == before.track))
        changed.insert(QStringLiteral("Metadata"), MprisPlayerAdaptor::metadataOf(now.track));
    if (now.canGoNext != before.canGoNext)
        changed.insert(QStringLiteral("CanGoNext"), now.canGoNext);
    if (now.canGoPrevious != before.canGoPrevious)
        changed.insert(QStringLiteral("CanGoPrevious"), now.canGoPrevious);
    if (now.canPlay != before.canPlay)
        changed.insert(QStringLiteral("CanPlay"), now.canPlay);
    return changed;
}

}  // namespace

// A private connection per service, so the name and the object go with it
// and nothing is shared with other users of the session bus in the process.
struct MprisService::Parts {
    Parts(MprisHost& host, const QString& connectionName)
        : host(host),
          connection(connectionName),
          rootAdaptor(&exported, host),
          playerAdaptor(&exported, host),
          connectionName(connectionName),
          announced(PlayerState::of(host)) {}

    ~Parts() {
        if (!busName.isEmpty())
            connection.unregisterService(busName);
        connection.unregisterObject(kObjectPath);
        QDBusConnection::disconnectFromBus(connectionName);
    }

    bool connect() {
        const QString address = sessionBusAddress();
        if (address.isEmpty())
            return false;
        connection = QDBusConnection::connectToBus(address, connectionName);
        if (!connection.isConnected())
            return false;
        // The object first: whoever sees the name appear can ask at once.
        if (!connection.registerObject(kObjectPath, &exported, QDBusConnection::ExportAdaptors))
            return false;
        const QString instance =
            kBaseName + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
        for (const QString& name : {kBaseName, instance}) {
            if (connection.registerService(name)) {
                busName = name;
                return true;
            }
        }
        return false;
    }

    MprisHost& host;
    QDBusConnection connection;
    QObject exported;
    MprisRootAdaptor rootAdaptor;
    MprisPlayerAdaptor playerAdaptor;
    QString connectionName;
    QString busName;
    PlayerState announced;
};

MprisService::MprisService(MprisHost& host, QObject* parent) : QObject(parent) {
    // Qt hands out an open connection again by its name: each service its own.
    static std::atomic<unsigned> serial{0};
    const QString connectionName = QStringLiteral("travik-mpris-%1").arg(++serial);
    m_parts = std::make_unique<Parts>(host, connectionName);
    m_parts->connect();
}

MprisService::~MprisService() = default;

bool MprisService::registered() const {
    return !m_parts->busName.isEmpty();
}

QString MprisService::busName() const {
    return m_parts->busName;
}

void MprisService::hostChanged() {
    const PlayerState now = PlayerState::of(m_parts->host);
    const QVariantMap changed = changes(m_parts->announced, now);
    m_parts->announced = now;
    if (changed.isEmpty() || !registered())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << changed << QStringList();
    m_parts->connection.send(signal);
}

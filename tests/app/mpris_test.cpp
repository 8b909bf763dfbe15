// The desktop's media controls over a real session bus (the test runs under
// dbus-run-session): the service's name and properties as a client reads
// them, PropertiesChanged with only what changed, the controls reaching the
// window, a second window, and no bus at all.
#include "mpris_service.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <functional>

namespace {

const QString kName = QStringLiteral("org.mpris.MediaPlayer2.travik");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr int kWait = 5000;

struct FakeHost : MprisHost {
    bool isPlaying = false;
    MprisTrack track;
    bool hasNext = false;
    bool hasPrevious = false;
    bool playable = true;
    QStringList calls;

    bool playing() const override { return isPlaying; }
    MprisTrack currentTrack() const override { return track; }
    bool canGoNext() const override { return hasNext; }
    bool canGoPrevious() const override { return hasPrevious; }
    bool canPlay() const override { return playable; }
    void play() override { calls << QStringLiteral("play"); }
    void stop() override { calls << QStringLiteral("stop"); }
    void next() override { calls << QStringLiteral("next"); }
    void previous() override { calls << QStringLiteral("previous"); }
    void raise() override { calls << QStringLiteral("raise"); }
    void quit() override { calls << QStringLiteral("quit"); }
};

const MprisTrack kEnding{QStringLiteral("/org/travik/track/3"), QStringLiteral("Ending"),
                         QStringLiteral("Koji Kondo"), QStringLiteral("Super Mario World"), 185'000'000};

// A nested a{sv} arrives as a QDBusArgument.
QVariantMap asMap(const QVariant& value) {
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

}  // namespace

// Records PropertiesChanged as the test's own bus connection receives it.
class PropertiesRecorder : public QObject {
    Q_OBJECT
public:
    struct Signal {
        QString interface;
        QVariantMap changed;
        QStringList invalidated;
    };
    QList<Signal> seen;

public slots:
    void changed(const QString& interface, const QVariantMap& changed, const QStringList& invalidated) {
        seen.append({interface, changed, invalidated});
    }
};

class MprisTest : public QObject {
    Q_OBJECT

private:
    // A client connection of its own, so calls travel through the bus daemon.
    QDBusConnection m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "mpris-test-client");

    // The calls spin the event loop while they wait: the service answers from
    // this thread.
    QDBusMessage call(const QString& service, const QString& interface, const QString& method,
                      const QVariantList& args = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, kPath, interface, method);
        message.setArguments(args);
        return m_bus.call(message, QDBus::BlockWithGui, kWait);
    }

    QVariant property(const QString& interface, const QString& name) {
        const QDBusMessage reply = call(kName, kProperties, QStringLiteral("Get"), {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage)
            return QStringLiteral("error: ") + reply.errorMessage();
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }

    bool nameOnBus(const QString& name) { return m_bus.interface()->isServiceRegistered(name).value(); }

private slots:
    void initTestCase() { QVERIFY2(m_bus.isConnected(), "no session bus: run under dbus-run-session"); }

    void fixedProperties_data() {
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("expected");
        const auto row = [](const QString& interface, const char* name, const QVariant& expected) {
            QTest::addRow("%s", name) << interface << QString::fromLatin1(name) << expected;
        };
        row(kRoot, "Identity", QStringLiteral("Travik"));
        row(kRoot, "DesktopEntry", QStringLiteral("travik"));
        row(kRoot, "CanQuit", true);
        row(kRoot, "CanRaise", true);
        row(kRoot, "HasTrackList", false);
        row(kRoot, "Fullscreen", false);
        row(kRoot, "CanSetFullscreen", false);
        row(kRoot, "SupportedUriSchemes", QStringList());
        row(kRoot, "SupportedMimeTypes", QStringList());
        row(kPlayer, "PlaybackStatus", QStringLiteral("Stopped"));
        row(kPlayer, "Rate", 1.0);
        row(kPlayer, "MinimumRate", 1.0);
        row(kPlayer, "MaximumRate", 1.0);
        row(kPlayer, "Volume", 1.0);
        row(kPlayer, "Position", qlonglong(0));
        row(kPlayer, "CanPause", false);
        row(kPlayer, "CanSeek", false);
        row(kPlayer, "CanControl", true);
        row(kPlayer, "CanPlay", true);
        row(kPlayer, "CanGoNext", false);
        row(kPlayer, "CanGoPrevious", false);
    }

    void fixedProperties() {
        QFETCH(QString, interface);
        QFETCH(QString, name);
        QFETCH(QVariant, expected);
        FakeHost host;
        MprisService service(host);
        QVERIFY(service.registered());
        QCOMPARE(service.busName(), kName);
        QVERIFY(nameOnBus(kName));
        const QVariant actual = property(interface, name);
        QCOMPARE(actual.metaType(), expected.metaType());
        QCOMPARE(actual, expected);
    }

    void metadata_data() {
        QTest::addColumn<MprisTrack>("track");
        QTest::addColumn<QVariantMap>("expected");
        const QVariant trackId = QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/travik/track/3")));
        QTest::addRow("whole tag") << kEnding
                                   << QVariantMap{{"mpris:trackid", trackId},
                                                  {"xesam:title", QStringLiteral("Ending")},
                                                  {"xesam:artist", QStringList{"Koji Kondo"}},
                                                  {"xesam:album", QStringLiteral("Super Mario World")},
                                                  {"mpris:length", qlonglong(185'000'000)}};
        MprisTrack bare{QStringLiteral("/org/travik/track/3"), QStringLiteral("Ending"), {}, {}, 0};
        QTest::addRow("no artist, game or length")
            << bare << QVariantMap{{"mpris:trackid", trackId}, {"xesam:title", QStringLiteral("Ending")}};
        QTest::addRow("no track") << MprisTrack{} << QVariantMap{};
    }

    void metadata() {
        QFETCH(MprisTrack, track);
        QFETCH(QVariantMap, expected);
        FakeHost host;
        host.track = track;
        MprisService service(host);
        const QVariantMap actual = asMap(property(kPlayer, QStringLiteral("Metadata")));
        QCOMPARE(actual.keys(), expected.keys());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            // The D-Bus types count: an object path, a string list, an int64.
            QCOMPARE(actual[it.key()].metaType(), it.value().metaType());
            QCOMPARE(actual[it.key()], it.value());
        }
    }

    // Each step changes the host, then hostChanged(): the signal carries
    // exactly what differs from the previous one, and a step that changes
    // nothing sends none (the next signal would show it).
    void propertiesChanged() {
        FakeHost host;
        MprisService service(host);
        PropertiesRecorder recorder;
        QVERIFY(m_bus.connect(QString(), kPath, kProperties, QStringLiteral("PropertiesChanged"), &recorder,
                              SLOT(changed(QString, QVariantMap, QStringList))));
        // A round trip after the match rule: the bus has it before any signal.
        QCOMPARE(property(kPlayer, QStringLiteral("PlaybackStatus")), QVariant(QStringLiteral("Stopped")));

        struct Step {
            const char* what;
            std::function<void()> change;
            QVariantMap expected;  // Metadata stands for the track id
        };
        const QVariant endingId = QVariant::fromValue(QDBusObjectPath(kEnding.trackId));
        const std::vector<Step> steps = {
            {"play", [&] { host.isPlaying = true; }, {{"PlaybackStatus", QStringLiteral("Playing")}}},
            {"nothing", [] {}, {}},
            {"a track with a next one",
             [&] {
                 host.track = kEnding;
                 host.hasNext = true;
             },
             {{"Metadata", endingId}, {"CanGoNext", true}}},
            {"stop, nothing to play",
             [&] {
                 host.isPlaying = false;
                 host.playable = false;
             },
             {{"PlaybackStatus", QStringLiteral("Stopped")}, {"CanPlay", false}}},
            {"previous only",
             [&] {
                 host.hasNext = false;
                 host.hasPrevious = true;
             },
             {{"CanGoNext", false}, {"CanGoPrevious", true}}},
        };
        qsizetype expectedSignals = 0;
        for (const Step& step : steps) {
            step.change();
            service.hostChanged();
            if (step.expected.isEmpty())
                continue;
            ++expectedSignals;
            QTRY_COMPARE_WITH_TIMEOUT(recorder.seen.size(), expectedSignals, kWait);
            const auto& signal = recorder.seen.last();
            QVERIFY2(signal.interface == kPlayer, step.what);
            QVERIFY2(signal.invalidated.isEmpty(), step.what);
            QVERIFY2(signal.changed.keys() == step.expected.keys(), step.what);
            for (auto it = step.expected.cbegin(); it != step.expected.cend(); ++it) {
                const QVariant value = it.key() == "Metadata"
                    ? asMap(signal.changed[it.key()]).value("mpris:trackid")
                    : signal.changed[it.key()];
                QVERIFY2(value == it.value(), qPrintable(QStringLiteral("%1: %2").arg(step.what, it.key())));
            }
        }
        QCOMPARE(property(kPlayer, QStringLiteral("PlaybackStatus")), QVariant(QStringLiteral("Stopped")));
        QCOMPARE(property(kPlayer, QStringLiteral("CanGoPrevious")), QVariant(true));
    }

    void controls_data() {
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("canMove");  // next and previous
        QTest::addColumn<bool>("canPlay");
        QTest::addColumn<QStringList>("expected");
        const QStringList none;
        QTest::addRow("Next") << kPlayer << "Next" << false << true << true << QStringList{"next"};
        QTest::addRow("Next at the end") << kPlayer << "Next" << false << false << true << none;
        QTest::addRow("Previous") << kPlayer << "Previous" << true << true << true << QStringList{"previous"};
        QTest::addRow("Previous at the start") << kPlayer << "Previous" << true << false << true << none;
        QTest::addRow("Play") << kPlayer << "Play" << false << false << true << QStringList{"play"};
        QTest::addRow("Play, nothing staged") << kPlayer << "Play" << false << false << false << none;
        QTest::addRow("Play while playing") << kPlayer << "Play" << true << false << true << none;
        QTest::addRow("Stop") << kPlayer << "Stop" << true << false << true << QStringList{"stop"};
        QTest::addRow("Stop while stopped") << kPlayer << "Stop" << false << false << true << none;
        QTest::addRow("PlayPause stopped") << kPlayer << "PlayPause" << false << false << true << QStringList{"play"};
        QTest::addRow("PlayPause playing") << kPlayer << "PlayPause" << true << false << true << QStringList{"stop"};
        QTest::addRow("Pause playing") << kPlayer << "Pause" << true << false << true << none;
        QTest::addRow("Raise") << kRoot << "Raise" << false << false << true << QStringList{"raise"};
        QTest::addRow("Quit") << kRoot << "Quit" << true << false << true << QStringList{"quit"};
    }

    void controls() {
        QFETCH(QString, interface);
        QFETCH(QString, method);
        QFETCH(bool, playing);
        QFETCH(bool, canMove);
        QFETCH(bool, canPlay);
        QFETCH(QStringList, expected);
        FakeHost host;
        host.isPlaying = playing;
        host.hasNext = host.hasPrevious = canMove;
        host.playable = canPlay;
        MprisService service(host);
        const QDBusMessage reply = call(kName, interface, method);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(host.calls, expected);
    }

    // The methods that do nothing answer without an error.
    void ignoredCalls() {
        FakeHost host;
        host.isPlaying = true;
        MprisService service(host);
        const std::vector<std::pair<QString, QVariantList>> calls = {
            {"Seek", {qlonglong(5'000'000)}},
            {"SetPosition", {QVariant::fromValue(QDBusObjectPath(kEnding.trackId)), qlonglong(0)}},
            {"OpenUri", {QStringLiteral("file:///tmp/a.spc")}},
        };
        for (const auto& [method, args] : calls) {
            const QDBusMessage reply = call(kName, kPlayer, method, args);
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(method + ": " + reply.errorMessage()));
        }
        QCOMPARE(host.calls, QStringList());
    }

    // A second window takes the instance name MPRIS allows; a third finds
    // both taken and runs without. Each name goes with its service.
    void secondWindow() {
        const QString instance = kName + ".instance" + QString::number(QCoreApplication::applicationPid());
        FakeHost host;
        {
            MprisService first(host);
            MprisService second(host);
            MprisService third(host);
            QCOMPARE(first.busName(), kName);
            QCOMPARE(second.busName(), instance);
            QVERIFY(!third.registered());
            QCOMPARE(third.busName(), QString());
            QVERIFY(nameOnBus(kName));
            QVERIFY(nameOnBus(instance));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!nameOnBus(kName), kWait);
        QVERIFY(!nameOnBus(instance));
    }

    void noBus_data() {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QByteArray>("runtimeDir");
        QTest::addRow("the address leads nowhere") << QByteArray("unix:path=/nonexistent/travik-bus") << QByteArray();
        QTest::addRow("no address, no user bus") << QByteArray() << QByteArray("/nonexistent");
    }

    // The window runs as before: nothing registered on the bus the test can
    // still reach, nothing printed, nothing sent.
    void noBus() {
        QFETCH(QByteArray, address);
        QFETCH(QByteArray, runtimeDir);
        const QByteArray savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([&] {
            qputenv("DBUS_SESSION_BUS_ADDRESS", savedAddress);
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
        });
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        qputenv("XDG_RUNTIME_DIR", runtimeDir);
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));

        FakeHost host;
        MprisService service(host);
        QVERIFY(!service.registered());
        QCOMPARE(service.busName(), QString());
        host.isPlaying = true;
        service.hostChanged();
        QVERIFY(!nameOnBus(kName));
    }
};

QTEST_GUILESS_MAIN(MprisTest)
#include "mpris_test.moc"

// The desktop's media controls against the real window and the simulated
// board, wired as the program wires them, over a session bus of the test's
// own (dbus-run-session): what a client sees of the playing track, its
// controls reaching the board, the status following Play and Stop from
// either side, and the window without a bus.
#include "app_test_support.h"
#include "travik_dlg.h"
#include "window_mpris.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <filesystem>

namespace {

constexpr int kWait = 30000;  // generous: the sanitizer builds are slow
const QString kName = QStringLiteral("org.mpris.MediaPlayer2.travik");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QByteArray kNoBus = "unix:path=/nonexistent/travik-bus";

// An SPC file with a whole text tag. `artist` is Shift_JIS bytes.
Bytes taggedSpc(const std::string& title, const std::string& artist, const std::string& seconds,
                const std::string& fadeMs) {
    Bytes bytes = spcFileBytes("Set Game", title);
    std::copy(seconds.begin(), seconds.end(), bytes.begin() + 0xA9);
    std::copy(fadeMs.begin(), fadeMs.end(), bytes.begin() + 0xAC);
    std::copy(artist.begin(), artist.end(), bytes.begin() + 0xB1);
    return bytes;
}

// "ｽｰﾊﾟｰ" in half-width katakana: Shift_JIS BD B0 CA DF B0.
const std::string kArtistSjis = "\xBD\xB0\xCA\xDF\xB0";
const QString kArtist = QStringLiteral("\uFF7D\uFF70\uFF8A\uFF9F\uFF70");

// A folder "set": "One" plays 60 s with a 2.5 s fade, "Two" 60 s.
QString writeSet(const ScratchCwd& cwd) {
    std::filesystem::create_directory(cwd.path() + "/set");
    cwd.write("set/b.spc", taggedSpc("Two", "Second Artist", "60", "0"));
    return cwd.write("set/a.spc", taggedSpc("One", kArtistSjis, "60", "2500"));
}

QVariant trackPath(int number) {
    return QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/travik/track/%1").arg(number)));
}

// A nested a{sv} arrives as a QDBusArgument.
QVariantMap asMap(const QVariant& value) {
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

// The real window as a jukebox on the simulated board, with the media
// controls as the program builds them.
struct Player {
    explicit Player(const std::string& cable = "sim") : guard(cable) {
        dlg.jukeboxMenu().setRemembered(false);
        dlg.jukeboxMenu().setCommandLine(true);
        dlg.show();
    }
    ScratchCwd cwd{false};
    CableGuard guard;
    CTravikDlg dlg;
    WindowMpris mpris{dlg};
    MessageBoxWatcher boxes{&dlg};
    Uploads uploads{dlg, guard};
};

}  // namespace

// What a desktop widget knows of the player from PropertiesChanged alone.
class Announcements : public QObject {
    Q_OBJECT
public:
    QVariantMap state;            // every announced property, latest value
    QList<QVariantMap> received;  // each signal's changed properties

public slots:
    void changed(const QString& interface, const QVariantMap& changed, const QStringList&) {
        if (interface != kPlayer)
            return;
        QVariantMap plain = changed;
        if (plain.contains(QStringLiteral("Metadata")))
            plain[QStringLiteral("Metadata")] = asMap(plain[QStringLiteral("Metadata")]);
        received.append(plain);
        state.insert(plain);
    }
};

class WindowMprisTest : public QObject {
    Q_OBJECT

private:
    // A client connection of its own, so calls travel through the bus daemon.
    QDBusConnection m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "window-mpris-client");
    Announcements m_seen;

    // Blocking calls spin the event loop: the window and its service answer
    // from this thread meanwhile.
    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& args = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(kName, kPath, interface, method);
        message.setArguments(args);
        return m_bus.call(message, QDBus::BlockWithGui, kWait);
    }

    QVariant property(const QString& name) {
        const QDBusMessage reply = call(kProperties, QStringLiteral("Get"), {kPlayer, name});
        if (reply.type() != QDBusMessage::ReplyMessage)
            return QStringLiteral("error: ") + reply.errorMessage();
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }

    QString announcedStatus() const { return m_seen.state.value(QStringLiteral("PlaybackStatus")).toString(); }
    QVariantMap announcedTrack() const { return m_seen.state.value(QStringLiteral("Metadata")).toMap(); }

    // The upload of track `count` has ended and the track plays.
    static bool trackPlays(Player& p, qsizetype count) {
        return p.uploads.titles.size() == count && !p.dlg.cableOpen() && p.dlg.jukebox().running();
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_bus.isConnected(), "no session bus: run under dbus-run-session");
        QVERIFY(m_bus.connect(QString(), kPath, kProperties, QStringLiteral("PropertiesChanged"), &m_seen,
                              SLOT(changed(QString, QVariantMap, QStringList))));
    }

    void init() {
        m_seen.state.clear();
        m_seen.received.clear();
    }

    void metadataOfThePlayingTrack();
    void nextOverTheBusUploadsTheNextTrack();
    void statusFollowsPlayAndStop_data();
    void statusFollowsPlayAndStop();
    void withoutABusTheWindowPlays();
    void withoutABusTheProgramEndsQuietly();
};

// The tag as a client reads it and as the signals announced it; the length
// is the tag's 60 s plus its 2.5 s fade.
void WindowMprisTest::metadataOfThePlayingTrack() {
    Player p;
    QVERIFY(p.mpris.service().registered());
    dropFiles(p.dlg, {writeSet(p.cwd)});
    QTest::mouseClick(&p.dlg.playButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(trackPlays(p, 1), kWait);
    QCOMPARE(p.uploads.titles, QStringList{"One"});

    const QVariantMap expected{{"mpris:trackid", trackPath(1)},
                               {"xesam:title", QStringLiteral("One")},
                               {"xesam:artist", QStringList{kArtist}},
                               {"xesam:album", QStringLiteral("Set Game")},
                               {"mpris:length", qlonglong(62'500'000)}};
    const QVariantMap read = asMap(property(QStringLiteral("Metadata")));
    QCOMPARE(read.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QCOMPARE(read[it.key()].metaType(), it.value().metaType());
        QCOMPARE(read[it.key()], it.value());
    }
    // A signal announced the track as it started, with the same fields.
    QTRY_COMPARE_WITH_TIMEOUT(announcedTrack().value("mpris:trackid"), trackPath(1), kWait);
    QCOMPARE(announcedTrack(), read);
    QTest::mouseClick(&p.dlg.playButton(), Qt::LeftButton);  // Stop
    QVERIFY(p.boxes.seen().empty());
}

// Next from the bus reaches the jukebox: the board receives the second
// track, and a signal announces it; at the end of the set Next is greyed out.
void WindowMprisTest::nextOverTheBusUploadsTheNextTrack() {
    Player p;
    dropFiles(p.dlg, {writeSet(p.cwd)});
    QTest::mouseClick(&p.dlg.playButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(trackPlays(p, 1), kWait);
    QCOMPARE(property(QStringLiteral("CanGoNext")), QVariant(true));
    QTRY_COMPARE_WITH_TIMEOUT(m_seen.state.value("CanGoNext"), QVariant(true), kWait);

    QCOMPARE(call(kPlayer, QStringLiteral("Next")).type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY_WITH_TIMEOUT(trackPlays(p, 2), kWait);
    QCOMPARE(p.uploads.titles, (QStringList{"One", "Two"}));
    QCOMPARE(p.guard.sim().sessionsOpened(), 1 + 2);  // the start-up probe, then each track

    QTRY_COMPARE_WITH_TIMEOUT(announcedTrack().value("mpris:trackid"), trackPath(2), kWait);
    QCOMPARE(announcedTrack().value("xesam:title"), QVariant(QStringLiteral("Two")));
    QCOMPARE(announcedTrack().value("mpris:length"), QVariant(qlonglong(60'000'000)));
    QCOMPARE(m_seen.state.value("CanGoNext"), QVariant(false));
    QCOMPARE(property(QStringLiteral("CanGoNext")), QVariant(false));
    QCOMPARE(announcedStatus(), QStringLiteral("Playing"));
    // No signal on the way paired a track with another track's tag: a
    // widget shows each signal as it comes.
    const QHash<QString, QString> titles{{"/org/travik/track/0", "One"},  // staged before the set
                                         {"/org/travik/track/1", "One"},
                                         {"/org/travik/track/2", "Two"}};
    for (const QVariantMap& changed : m_seen.received) {
        if (!changed.contains("Metadata"))
            continue;
        const QVariantMap track = changed.value("Metadata").toMap();
        const QString id = track.value("mpris:trackid").value<QDBusObjectPath>().path();
        QVERIFY2(titles.value(id) == track.value("xesam:title").toString(),
                 qPrintable(id + " announced as " + track.value("xesam:title").toString()));
    }
    QTest::mouseClick(&p.dlg.playButton(), Qt::LeftButton);  // Stop
    QVERIFY(p.boxes.seen().empty());
}

void WindowMprisTest::statusFollowsPlayAndStop_data() {
    QTest::addColumn<QString>("play");  // "button" or the D-Bus method
    QTest::addColumn<QString>("stop");
    QTest::addColumn<bool>("midUpload");  // Stop before the upload has ended
    QTest::addRow("button, button") << "button" << "button" << false;
    QTest::addRow("Play, Stop") << "Play" << "Stop" << false;
    QTest::addRow("PlayPause, PlayPause") << "PlayPause" << "PlayPause" << false;
    QTest::addRow("button, Stop") << "button" << "Stop" << false;
    QTest::addRow("Play, button") << "Play" << "button" << false;
    QTest::addRow("button, button mid-upload") << "button" << "button" << true;
    QTest::addRow("Play, Stop mid-upload") << "Play" << "Stop" << true;
}

// A client reads, and is told, "Playing" from Play until Stop, whichever
// side pressed them, and "Stopped" once the window is idle again.
void WindowMprisTest::statusFollowsPlayAndStop() {
    QFETCH(QString, play);
    QFETCH(QString, stop);
    QFETCH(bool, midUpload);
    // Some 132,000 wire bytes an SPC upload: paced, it lasts about 2.6 s.
    Player p(midUpload ? "sim:rate=50000" : "sim");
    dropFiles(p.dlg, {writeSet(p.cwd)});
    QCOMPARE(property(QStringLiteral("PlaybackStatus")), QVariant(QStringLiteral("Stopped")));
    const auto press = [&](const QString& control) {
        if (control == "button")
            QTest::mouseClick(&p.dlg.playButton(), Qt::LeftButton);
        else
            QCOMPARE(call(kPlayer, control).type(), QDBusMessage::ReplyMessage);
    };

    press(play);
    QVERIFY(p.dlg.workersStarted() == 1);
    if (!midUpload) {
        QTRY_VERIFY_WITH_TIMEOUT(trackPlays(p, 1), kWait);
        QCOMPARE(p.dlg.playButton().text(), QStringLiteral("Stop"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(announcedStatus(), QStringLiteral("Playing"), kWait);
    QCOMPARE(property(QStringLiteral("PlaybackStatus")), QVariant(QStringLiteral("Playing")));

    QCOMPARE(p.dlg.workerRunning(), midUpload);
    press(stop);
    QTRY_COMPARE_WITH_TIMEOUT(announcedStatus(), QStringLiteral("Stopped"), kWait);
    QCOMPARE(property(QStringLiteral("PlaybackStatus")), QVariant(QStringLiteral("Stopped")));
    QTRY_VERIFY_WITH_TIMEOUT(!p.dlg.workerRunning() && !p.dlg.cableOpen(), kWait);
    QVERIFY(!p.dlg.jukebox().running());
    QCOMPARE(p.dlg.playButton().text(), QStringLiteral("Play"));
    QCOMPARE(p.uploads.titles, QStringList{"One"});
    QCOMPARE(m_seen.state.value("CanPlay"), QVariant(true));  // staged, idle: Play works again
    QVERIFY(p.boxes.seen().empty());
}

// No session bus: no name, not a word of warning, and the set plays through
// as without the controls.
void WindowMprisTest::withoutABusTheWindowPlays() {
    const QByteArray savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const auto restore = qScopeGuard([&] { qputenv("DBUS_SESSION_BUS_ADDRESS", savedAddress); });
    qputenv("DBUS_SESSION_BUS_ADDRESS", kNoBus);
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));

    Player p;
    QVERIFY(!p.mpris.service().registered());
    std::filesystem::create_directory(p.cwd.path() + "/set");
    p.cwd.write("set/b.spc", taggedSpc("Two", "", "1", "0"));
    dropFiles(p.dlg, {p.cwd.write("set/a.spc", taggedSpc("One", "", "1", "0"))});
    QTest::mouseClick(&p.dlg.playButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(p.uploads.titles.size() == 2 && !p.dlg.jukebox().running() && !p.dlg.cableOpen(),
                             kWait);
    QCOMPARE(p.uploads.titles, (QStringList{"One", "Two"}));
    QVERIFY(!m_bus.interface()->isServiceRegistered(kName).value());
    QVERIFY(m_seen.received.isEmpty());
    QVERIFY(p.boxes.seen().empty());
}

// The program itself, offscreen, with a bus address that leads nowhere and
// no user bus: it starts, stages the file, saves its picture and ends with
// nothing said about D-Bus.
void WindowMprisTest::withoutABusTheProgramEndsQuietly() {
    ScratchCwd cwd(false);
    const QString spc = cwd.write(QStringLiteral("tune.spc"), taggedSpc("One", "", "60", "0"));
    const QString runtime = cwd.file(QStringLiteral("runtime"));
    std::filesystem::create_directory(runtime.toStdString());
    std::filesystem::permissions(runtime.toStdString(), std::filesystem::perms::owner_all);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(kNoBus));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);  // no "bus" socket in it
    const QString picture = cwd.file(QStringLiteral("window.png"));

    QProcess travik;
    travik.setProcessEnvironment(environment);
    travik.start(QStringLiteral(TRAVIK_EXECUTABLE),
                 {QStringLiteral("--cable"), QStringLiteral("sim"), QStringLiteral("--jukebox"),
                  QStringLiteral("--screenshot"), picture, spc});
    QVERIFY(travik.waitForFinished(kWait));
    const QByteArray errors = travik.readAllStandardError();
    QCOMPARE(travik.exitStatus(), QProcess::NormalExit);
    QCOMPARE(travik.exitCode(), 0);
    QVERIFY(QFileInfo(picture).size() > 0);
    static const QRegularExpression dbus(QStringLiteral("d-?bus"), QRegularExpression::CaseInsensitiveOption);
    QVERIFY2(!dbus.match(QString::fromLocal8Bit(errors)).hasMatch(), errors.constData());
}

QTEST_MAIN(WindowMprisTest)
#include "window_mpris_test.moc"

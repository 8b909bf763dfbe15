// The window's command line run in this process: a FILE argument of any
// bytes is staged as a drop would stage it, --screenshot saves the window as
// it shows that file, and without --cable the window opens the cable the
// Cable menu remembered.
#include "app_test_support.h"
#include "cable_menu.h"
#include "travik_app.h"
#include "travik_dlg.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <optional>

namespace {

// What the window showed once the command line's FILE was staged.
struct SeenWindow {
    QString path;
    QString info;
    bool playEnabled = false;
    bool spcStaged = false;
    int romSize = 0;
    QImage picture;
};

SeenWindow look(CTravikDlg& dlg) {
    return {dlg.pathField().text(), dlg.infoField().toPlainText(), dlg.playButton().isEnabled(),
            dlg.spcStaged(), dlg.stagedRom().size, dlg.grab().toImage()};
}

// Calls `onShown` with the main window as soon as it is on screen.
class WindowCatcher : public QObject {
public:
    explicit WindowCatcher(std::function<void(CTravikDlg&)> onShown) : m_onShown(std::move(onShown)) {
        qApp->installEventFilter(this);
    }
    ~WindowCatcher() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* dlg = qobject_cast<CTravikDlg*>(object))
                m_onShown(*dlg);
        }
        return false;
    }

private:
    std::function<void(CTravikDlg&)> m_onShown;
};

}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { selectCableBackend(nullptr); }
    void fileArgumentOfAnyBytes_data();
    void fileArgumentOfAnyBytes();
    void screenshotShowsTheStagedFile();
    void rememberedCableUnlessGiven_data();
    void rememberedCableUnlessGiven();
};

void CommandLineTest::fileArgumentOfAnyBytes_data() {
    QTest::addColumn<bool>("withIni");
    QTest::addColumn<bool>("spc");
    QTest::newRow("SPC file, full variant") << true << true;
    QTest::newRow("SPC file, SPC-only variant") << false << true;
    QTest::newRow("ROM image, full variant") << true << false;
}

// The name is Shift_JIS, no UTF-8: argv's bytes reach the staging and, at
// Play, the upload.
void CommandLineTest::fileArgumentOfAnyBytes() {
    QFETCH(bool, withIni);
    QFETCH(bool, spc);

    ScratchCwd cwd(withIni);
    const std::string name = spc ? "tune_\x83\x51.spc" : "game_\x83\x51.sfc";
    const Bytes bytes = spc ? spcFileBytes("Moon Garden", "Opening Theme") : patternBytes(70000, 4);
    cwd.writeBytesName(name, bytes);

    std::optional<SeenWindow> seen;
    Bytes payload;
    bool closed = false;
    WindowCatcher catcher([&](CTravikDlg& dlg) {
        // The FILE is staged once the window is up; then Play, and the end.
        auto* poll = new QTimer(&dlg);
        QObject::connect(poll, &QTimer::timeout, &dlg, [&dlg, &seen, poll] {
            if (dlg.pathField().text().isEmpty())
                return;
            poll->stop();
            seen = look(dlg);
            QTest::mouseClick(&dlg.playButton(), Qt::LeftButton);
        });
        QObject::connect(&dlg, &CTravikDlg::workerFinished, &dlg, [&] {
            const auto sim = std::dynamic_pointer_cast<SimCableBackend>(selectedCableBackend());
            if (sim) {
                payload = sim->lastPayload();
                closed = sim->lastReport().closed();
            }
            dlg.reject();
        });
        poll->start(10);
    });
    QTimer failsafe;  // a window that never stages its file fails instead of hanging
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [] {
        if (auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dlg->reject();
    });
    failsafe.start(30000);
    QCOMPARE(runTravikWindow({"travik", "--cable", "sim", name}), 0);

    QVERIFY(seen);
    const QString shown = QString::fromStdString(cwd.path()) +
                          (spc ? QStringLiteral("/tune_\uFFFDQ.spc") : QStringLiteral("/game_\uFFFDQ.sfc"));
    QCOMPARE(seen->path, shown);
    QCOMPARE(seen->spcStaged, spc);
    QCOMPARE(seen->romSize, spc ? 0 : 70000);
    QCOMPARE(seen->info.left(19), spc ? QStringLiteral("Game : Moon Garden\n")
                                      : QStringLiteral("ROM ok. Push [Play]"));
    QVERIFY(seen->playEnabled);
    QVERIFY(closed);
    const Bytes sent(bytes.begin(), bytes.begin() + (spc ? 65920 : 70000));
    QVERIFY(payload.size() >= sent.size());
    QVERIFY(std::equal(sent.begin(), sent.end(), payload.begin()));
}

// The picture is taken with the FILE staged: it equals the window as it
// showed the file's path and summary.
void CommandLineTest::screenshotShowsTheStagedFile() {
    ScratchCwd cwd(true);
    const QString spc = cwd.write(QStringLiteral("tune.spc"), spcFileBytes("Game", "Song"));
    const QString png = cwd.file(QStringLiteral("shot.png"));
    std::optional<SeenWindow> atEnd;
    WindowCatcher catcher([&](CTravikDlg& dlg) {
        QObject::connect(&dlg, &QDialog::finished, &dlg, [&dlg, &atEnd] { atEnd = look(dlg); });
    });
    QCOMPARE(runTravikWindow({"travik", "--cable", "sim", "--screenshot", png.toStdString(),
                              spc.toStdString()}),
             0);

    QVERIFY(atEnd);
    QCOMPARE(atEnd->path, spc);
    QVERIFY(atEnd->info.startsWith(QStringLiteral("Game : Game\nTitle : Song\n")));
    QVERIFY(atEnd->spcStaged);
    const QImage image(png);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), QSize(249, 245));
    QCOMPARE(image.convertToFormat(QImage::Format_RGB32),
             atEnd->picture.convertToFormat(QImage::Format_RGB32));
}

void CommandLineTest::rememberedCableUnlessGiven_data() {
    QTest::addColumn<QStringList>("cableArguments");
    QTest::addColumn<QString>("inUse");
    QTest::addColumn<bool>("mpsseBoard");
    QTest::newRow("no --cable: the remembered one") << QStringList{} << QStringLiteral("sim:cable=ftdi") << true;
    QTest::newRow("--cable wins for this run")
        << QStringList{QStringLiteral("--cable"), QStringLiteral("sim")} << QStringLiteral("sim") << false;
}

// A simulated FT2232H is remembered: a start without --cable uploads through
// it (the board reports MPSSE times), one with --cable through the cable
// given, and neither changes what is remembered.
void CommandLineTest::rememberedCableUnlessGiven() {
    QFETCH(QStringList, cableArguments);
    QFETCH(QString, inUse);
    QFETCH(bool, mpsseBoard);

    const QString remembered = QStringLiteral("sim:cable=ftdi");
    {
        CableMenu menu(nullptr);
        QVERIFY(menu.choose(remembered));
    }
    selectCableBackend(nullptr);  // only the settings carry the choice into the run
    ScratchCwd cwd(false);
    const QString spc = cwd.write(QStringLiteral("tune.spc"), spcFileBytes("Cable Game", "Cable Song"));

    MessageBoxWatcher boxes;
    QString seenInUse;
    std::optional<SimReport> report;
    WindowCatcher catcher([&](CTravikDlg& dlg) {
        auto* poll = new QTimer(&dlg);
        QObject::connect(poll, &QTimer::timeout, &dlg, [&dlg, &seenInUse, poll] {
            if (dlg.pathField().text().isEmpty())
                return;
            poll->stop();
            seenInUse = dlg.cableMenu().cableInUse();
            QTest::mouseClick(&dlg.playButton(), Qt::LeftButton);
        });
        QObject::connect(&dlg, &CTravikDlg::workerFinished, &dlg, [&dlg, &report] {
            if (const auto& sim = dlg.cableMenu().choiceInUse().sim)
                report = sim->lastReport();
            dlg.reject();
        });
        // A window whose upload never ends fails instead of hanging.
        QTimer::singleShot(30000, &dlg, &QDialog::reject);
        poll->start(10);
    });
    QStringList arguments = QStringList{QStringLiteral("travik")} + cableArguments + QStringList{spc};
    std::vector<std::string> argv;
    for (const QString& argument : arguments)
        argv.push_back(argument.toStdString());
    QCOMPARE(runTravikWindow(argv), 0);

    QCOMPARE(seenInUse, inUse);
    QVERIFY(boxes.seen().empty());
    QVERIFY(report);
    QVERIFY2(report->closed(), formatSimReport(*report).c_str());
    QCOMPARE(report->mpsseTimes.has_value(), mpsseBoard);
    QCOMPARE(rememberedCable(), remembered);
}

// The settings go to a folder of this run's own, never the user's.
int main(int argc, char** argv) {
    const ScratchDir config;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    QApplication app(argc, argv);
    CommandLineTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "command_line_test.moc"

// The window as a jukebox, against the simulated board: a folder's tracks
// played in name order, each for its tagged second; Stop, Next and Previous;
// a file gone mid-set; a cable pulled mid-set; and the item off.
#include "app_test_support.h"
#include "travik_dlg.h"

#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <filesystem>

namespace {

constexpr int kWait = 30000;  // generous: the sanitizer builds are slow

// A folder "set" with three one-second tracks written out of name order,
// and a file that is no SPC file.
QString writeSet(const ScratchCwd& cwd, int seconds = 1) {
    std::filesystem::create_directory(cwd.path() + "/set");
    cwd.write("set/c.spc", taggedSpc("Three", seconds));
    cwd.write("set/a.spc", taggedSpc("One", seconds));
    cwd.write("set/notes.txt", Bytes{'h', 'i'});
    cwd.write("set/b.spc", taggedSpc("Two", seconds));
    return cwd.file("set/a.spc");
}

struct Window {
    explicit Window(bool jukebox, const std::string& cable = "sim") : guard(cable), uploads(dlg, guard) {
        dlg.jukeboxMenu().setRemembered(false);
        dlg.jukeboxMenu().setCommandLine(jukebox);
        dlg.show();
    }
    ScratchCwd cwd{false};
    CableGuard guard;
    CTravikDlg dlg;
    MessageBoxWatcher boxes{&dlg};
    Uploads uploads;
};

void waitUntilIdle(CTravikDlg& dlg) {
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.jukebox().running() && !dlg.workerRunning() && !dlg.cableOpen(), kWait);
    QCOMPARE(dlg.playButton().text(), QStringLiteral("Play"));
}

}  // namespace

class JukeboxTest : public QObject {
    Q_OBJECT
private slots:
    void playsTheFolderInNameOrder();
    void stopMidSetEndsTheSet();
    void withTheItemOffOnePlayIsOneUpload();
    void nextAndPreviousKeys();
    void aFileGoneMidSetIsSkippedWithANote();
    void aCablePulledMidSetStopsTheSet();
};

void JukeboxTest::playsTheFolderInNameOrder() {
    Window w(true);
    dropFiles(w.dlg, {writeSet(w.cwd)});
    // The bar while the track plays (no upload running): the played share.
    QList<int> played;
    QObject::connect(&w.dlg.progressBar(), &QProgressBar::valueChanged, &w.dlg, [&](int value) {
        if (!w.dlg.workerRunning() && w.dlg.jukebox().running())
            played << value;
    });
    QTest::mouseClick(&w.dlg.playButton(), Qt::LeftButton);
    waitUntilIdle(w.dlg);
    QCOMPARE(w.uploads.titles, (QStringList{"One", "Two", "Three"}));
    QCOMPARE(w.guard.sim().sessionsOpened(), 1 + 3);  // the start-up probe, then each track
    QVERIFY2(w.dlg.infoField().toPlainText().contains(QStringLiteral("Three")), "the last track's summary");
    QVERIFY(std::any_of(played.begin(), played.end(), [](int value) { return value > 0 && value < 100; }));
    QVERIFY(w.boxes.seen().empty());
}

void JukeboxTest::stopMidSetEndsTheSet() {
    Window w(true);
    dropFiles(w.dlg, {writeSet(w.cwd, 2)});
    QSignalSpy finished(&w.dlg, &CTravikDlg::workerFinished);
    QTest::mouseClick(&w.dlg.playButton(), Qt::LeftButton);
    QVERIFY(finished.wait(kWait));
    QTRY_VERIFY_WITH_TIMEOUT(!w.dlg.cableOpen(), kWait);  // the first track plays
    QVERIFY(w.dlg.jukebox().running());
    QCOMPARE(w.dlg.playButton().text(), QStringLiteral("Stop"));
    QTest::mouseClick(&w.dlg.playButton(), Qt::LeftButton);
    QVERIFY(!w.dlg.jukebox().running());
    QTest::qWait(3000);  // past the end of the two-second track
    QCOMPARE(w.uploads.titles, QStringList{"One"});
    QCOMPARE(w.guard.sim().sessionsOpened(), 1 + 1);  // the start-up probe, then one track
    waitUntilIdle(w.dlg);
}

void JukeboxTest::withTheItemOffOnePlayIsOneUpload() {
    Window w(false);
    dropFiles(w.dlg, {writeSet(w.cwd)});
    QSignalSpy finished(&w.dlg, &CTravikDlg::workerFinished);
    QTest::mouseClick(&w.dlg.playButton(), Qt::LeftButton);
    QVERIFY(finished.wait(kWait));
    QTest::qWait(2000);  // past the end of the one-second track
    QCOMPARE(w.uploads.titles, QStringList{"One"});
    QCOMPARE(w.guard.sim().sessionsOpened(), 1 + 1);  // the start-up probe, then one track
    QVERIFY(!w.dlg.jukebox().running());
    waitUntilIdle(w.dlg);
}

void JukeboxTest::nextAndPreviousKeys() {
    Window w(true);
    dropFiles(w.dlg, {writeSet(w.cwd, 60)});
    w.dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.dlg));
    QTest::mouseClick(&w.dlg.playButton(), Qt::LeftButton);
    const auto waitForUploads = [&](qsizetype count) {
        QTRY_COMPARE_WITH_TIMEOUT(w.uploads.titles.size(), count, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!w.dlg.cableOpen(), kWait);  // the track plays
    };
    waitForUploads(1);
    QTest::keyClick(&w.dlg, Qt::Key_Right, Qt::AltModifier);  // next
    waitForUploads(2);
    QTest::keyClick(&w.dlg, Qt::Key_Left, Qt::AltModifier);  // within 3 s: the track before
    waitForUploads(3);
    QTest::keyClick(&w.dlg, Qt::Key_MediaNext);
    waitForUploads(4);
    QCOMPARE(w.uploads.titles, (QStringList{"One", "Two", "One", "Two"}));
    QTest::mouseClick(&w.dlg.playButton(), Qt::LeftButton);  // Stop
    waitUntilIdle(w.dlg);
}

void JukeboxTest::aFileGoneMidSetIsSkippedWithANote() {
    Window w(true);
    dropFiles(w.dlg, {writeSet(w.cwd)});
    QTest::mouseClick(&w.dlg.playButton(), Qt::LeftButton);
    std::filesystem::remove(w.cwd.path() + "/set/b.spc");  // after the set was made
    waitUntilIdle(w.dlg);
    QCOMPARE(w.uploads.titles, (QStringList{"One", "Three"}));
    const QString info = w.dlg.infoField().toPlainText();
    QVERIFY2(info.contains(QStringLiteral("track 2/3")) && info.contains(QStringLiteral("b.spc): file dont open; skipped")),
             qPrintable(info));
    QVERIFY(info.contains(QStringLiteral("Three")));
    QVERIFY(w.boxes.seen().empty());
}

void JukeboxTest::aCablePulledMidSetStopsTheSet() {
    // One SPC upload sends some 132,000 cable bytes: the second is cut short.
    Window w(true, "sim:unplug-after=200000");
    dropFiles(w.dlg, {writeSet(w.cwd)});
    QTest::mouseClick(&w.dlg.playButton(), Qt::LeftButton);
    waitUntilIdle(w.dlg);
    QTest::qWait(1500);  // a third track would have started by now
    QCOMPARE(w.uploads.titles.size(), 2);
    QCOMPARE(w.uploads.titles.front(), QStringLiteral("One"));
    QCOMPARE(w.boxes.seen().size(), size_t(1));
    QCOMPARE(w.boxes.seen().front().text, QStringLiteral("write err"));
}

QTEST_MAIN(JukeboxTest)
#include "jukebox_test.moc"

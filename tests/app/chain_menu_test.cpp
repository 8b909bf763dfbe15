// The window's "Check the board before Play" item: checkable, remembered for
// the next start, and when on every open reads the JTAG chain first, so Play
// streams past the other devices and a board that answers nothing shows as
// not connected with the reason. --chain on the command line wins for one run.
#include "app_test_support.h"
#include "chain_menu.h"
#include "evp_sha256.h"
#include "travik_app.h"
#include "travik_dlg.h"

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kWait = 30000;
// A DE10-Nano-like chain, nearest TDO first: the debug port, then the FPGA.
const QString kDe10Board = QStringLiteral("sim:devices=4BA00477/4,02D020DD/10");
const QString kNoJtagDevice = QStringLiteral("the cable is there but no JTAG device answers");

// Opens the window's context menu and clicks the item; returns whether it
// was checked before the click, or nothing when it was not found checkable.
std::optional<bool> clickCheckBoard(CTravikDlg& dlg) {
    std::optional<bool> wasChecked;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            if (action->text() == QString::fromLatin1(kCheckBoardMenuText) && action->isCheckable()) {
                wasChecked = action->isChecked();
                action->trigger();
            }
        }
        menu->close();
    });
    poll.start(10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), dlg.mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(&dlg, &event);
    return wasChecked;
}

// The cable as runTravikWindow sets it: the item's chain, then the cable.
bool startWith(CTravikDlg& dlg, const QString& cable) {
    dlg.cableMenu().setLister([](const std::string&, std::string&) { return std::vector<CableListing>{}; });
    dlg.cableMenu().setChain(dlg.chainMenu().chain());
    std::string error;
    return dlg.cableMenu().start(cable, {}, error).has_value();
}

bool has(const QString& text, const QString& part) { return text.contains(part); }

}  // namespace

class ChainMenuTest : public QObject {
    Q_OBJECT
private slots:
    void init() { ChainMenu().setCheckBoard(false); }
    void cleanup() { selectCableBackend(nullptr); }
    void itemIsRememberedForTheNextStart();
    void playThroughTheChain_data();
    void playThroughTheChain();
    void boardThatAnswersNothingIsNotConnected();
    void commandLineWinsForOneRun_data();
    void commandLineWinsForOneRun();
};

void ChainMenuTest::itemIsRememberedForTheNextStart() {
    ScratchCwd cwd(true);
    CableGuard guard("sim");
    for (const bool expectedBefore : {false, true}) {
        CTravikDlg dlg;
        MessageBoxWatcher boxes(&dlg);
        QVERIFY(startWith(dlg, QStringLiteral("sim")));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(dlg.chainMenu().checkBoard(), expectedBefore);  // the second window reads what the first stored
        QCOMPARE(clickCheckBoard(dlg), std::optional<bool>(expectedBefore));
        QCOMPARE(dlg.chainMenu().checkBoard(), !expectedBefore);
        QCOMPARE(dlg.chainMenu().chain().has_value(), !expectedBefore);
        QVERIFY(boxes.seen().empty());
    }
    QCOMPARE(ChainMenu().checkBoard(), false);
}

// Worked out by hand. The plain stream selects USER0 with 10 instruction
// bits, as if the FPGA were alone. With the FPGA nearest TDI (the DE10-Nano's
// order) those bits and the data reach it straight from TDI, so the file
// arrives either way, but the debug port is left with the FPGA's captured
// bits (0x0), not BYPASS. With the FPGA nearest TDO its instruction gets the
// debug port's captured bits and only 6 of its own: nothing arrives. With the
// item on, the scan finds the FPGA and both boards get the file, the other
// device held in BYPASS (a ROM image: its leading zero bits can pass the
// bypass register in front of the FPGA).
void ChainMenuTest::playThroughTheChain_data() {
    QTest::addColumn<QString>("board");
    QTest::addColumn<bool>("spc");
    QTest::addColumn<bool>("checkBoard");
    QTest::addColumn<bool>("intact");
    QTest::addColumn<int>("debugPort");  // its place on the chain, from TDO
    const QString nearTdo = QStringLiteral("sim:devices=02D020DD/10,4BA00477/4");
    QTest::newRow("DE10 chain, SPC, item on") << kDe10Board << true << true << true << 0;
    QTest::newRow("DE10 chain, SPC, item off") << kDe10Board << true << false << true << 0;
    QTest::newRow("FPGA nearest TDO, ROM, item on") << nearTdo << false << true << true << 1;
    QTest::newRow("FPGA nearest TDO, ROM, item off") << nearTdo << false << false << false << 1;
}

void ChainMenuTest::playThroughTheChain() {
    QFETCH(QString, board);
    QFETCH(bool, spc);
    QFETCH(bool, checkBoard);
    QFETCH(bool, intact);
    QFETCH(int, debugPort);
    ScratchCwd cwd(true);
    CableGuard guard("sim");
    CTravikDlg dlg;
    MessageBoxWatcher boxes(&dlg);
    QVERIFY(startWith(dlg, board));
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    if (checkBoard)
        QCOMPARE(clickCheckBoard(dlg), std::optional<bool>(false));  // from the next Play on
    Bytes sent;
    if (spc) {
        const Bytes file = spcFileBytes("Chain Game", "Chain Song");
        dropFiles(dlg, {cwd.write("chain.spc", file)});
        sent.assign(file.begin(), file.begin() + 65920);
    } else {
        sent = patternBytes(2 * 65536, 9);  // whole blocks: the payload is the file
        dropFiles(dlg, {cwd.write("chain.sfc", sent)});
    }
    QSignalSpy finished(&dlg, &CTravikDlg::workerFinished);
    QTest::mouseClick(&dlg.playButton(), Qt::LeftButton);
    QVERIFY(finished.wait(kWait));
    QVERIFY(boxes.seen().empty());

    const std::shared_ptr<SimCableBackend>& sim = dlg.cableMenu().choiceInUse().sim;
    QVERIFY(sim);
    const SimReport report = sim->lastReport();
    const bool arrived = report.closed() && sim->lastPayload() == sent && report.sha256 == Sha256::hex(Sha256::of(sent));
    QVERIFY2(arrived == intact, formatSimReport(report).c_str());
    QVERIFY(report.devices.size() == 2);
    const std::vector<std::string>& held = report.devices[static_cast<std::size_t>(debugPort)].held;
    QVERIFY2(!held.empty(), formatSimReport(report).c_str());
    // With the item on, BYPASS from its first instruction on (IDCODE is what
    // Test-Logic-Reset selects); with it off, never BYPASS.
    const bool bypassed = held.front() == "BYPASS" &&
                          std::ranges::all_of(held, [](const std::string& name) { return name == "BYPASS" || name == "IDCODE"; });
    QVERIFY2(bypassed == checkBoard, formatSimReport(report).c_str());
}

void ChainMenuTest::boardThatAnswersNothingIsNotConnected() {
    ScratchCwd cwd(true);
    CableGuard guard("sim");
    ChainMenu().setCheckBoard(true);
    CTravikDlg dlg;
    MessageBoxWatcher boxes(&dlg);
    QVERIFY(dlg.chainMenu().checkBoard());
    QVERIFY(startWith(dlg, QStringLiteral("sim:board=off")));
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // The start-up probe, then Play: each says so, the reason as detail.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen().size(), std::size_t(1), kWait);
    dropFiles(dlg, {cwd.write("off.spc", spcFileBytes("Off Game", "Off Song"))});
    QTest::mouseClick(&dlg.playButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen().size(), std::size_t(2), kWait);
    for (const MessageBoxWatcher::Seen& box : boxes.seen()) {
        QCOMPARE(box.text, QString::fromLatin1(kNotConnectedText));
        QVERIFY2(has(box.informativeText, kNoJtagDevice), qPrintable(box.informativeText));
    }
    const std::shared_ptr<SimCableBackend>& sim = dlg.cableMenu().choiceInUse().sim;
    QVERIFY(sim);
    QCOMPARE(sim->lastReport().receivedBytes, std::uint64_t(0));
}

// The item remembered one way, --chain the other: the run follows the
// command line (a board that answers nothing is or is not "not connected"
// at start-up), and the next start still reads what was remembered.
void ChainMenuTest::commandLineWinsForOneRun_data() {
    QTest::addColumn<bool>("remembered");
    QTest::addColumn<QString>("chain");
    QTest::addColumn<bool>("notConnected");
    QTest::newRow("on, --chain single") << true << QStringLiteral("single") << false;
    QTest::newRow("off, --chain auto") << false << QStringLiteral("auto") << true;
}

void ChainMenuTest::commandLineWinsForOneRun() {
    QFETCH(bool, remembered);
    QFETCH(QString, chain);
    QFETCH(bool, notConnected);
    ScratchCwd cwd(true);
    ChainMenu().setCheckBoard(remembered);
    MessageBoxWatcher boxes;
    QTimer closer;  // ends the run once the window is up
    QObject::connect(&closer, &QTimer::timeout, [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<CTravikDlg*>(widget); dlg && dlg->isVisible())
                dlg->reject();
    });
    closer.start(50);
    QCOMPARE(runTravikWindow({"travik", "--cable", "sim:board=off", "--chain", chain.toStdString()}), 0);
    closer.stop();
    QCOMPARE(boxes.seen().size(), std::size_t(notConnected ? 1 : 0));
    if (notConnected) {
        QCOMPARE(boxes.seen()[0].text, QString::fromLatin1(kNotConnectedText));
        QVERIFY2(has(boxes.seen()[0].informativeText, kNoJtagDevice), qPrintable(boxes.seen()[0].informativeText));
    }
    QCOMPARE(ChainMenu().checkBoard(), remembered);
}

// The settings go to a folder of this run's own, never the user's.
int main(int argc, char** argv) {
    const ScratchDir config;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    setenv("HOME", config.path().c_str(), 1);
    QApplication app(argc, argv);
    ChainMenuTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "chain_menu_test.moc"

// The window's "Fast upload" item: checkable in the context menu, remembered
// for the next start, and when on, Play sends the packed wire form, which the
// simulated board takes as the same upload. And what the start-up probe says
// when the cable's open had more to tell (several cables fitted).
#include "app_test_support.h"
#include "evp_sha256.h"
#include "travik_dlg.h"

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cstdlib>

namespace {

constexpr int kWait = 30000;

// Opens the window's context menu and clicks "Fast upload"; returns whether
// the item was checked before the click, or nothing when it was not found.
std::optional<bool> clickFastUpload(CTravikDlg& dlg) {
    std::optional<bool> wasChecked;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            if (action->text() == QStringLiteral("Fast upload") && action->isCheckable()) {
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

}  // namespace

class WindowOptionsTest : public QObject {
    Q_OBJECT
private slots:
    void menuItemIsRememberedForTheNextStart();
    void fastPlaySendsThePackedFormTheBoardAccepts_data();
    void fastPlaySendsThePackedFormTheBoardAccepts();
    void startupShowsWhichOfSeveralCablesWasTaken();
};

void WindowOptionsTest::menuItemIsRememberedForTheNextStart() {
    ScratchCwd cwd(true);
    CableGuard guard("sim");
    for (const bool expectedBefore : {false, true}) {
        CTravikDlg dlg;
        MessageBoxWatcher boxes(&dlg);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(dlg.fastUpload(), expectedBefore);  // the second window reads what the first stored
        QCOMPARE(clickFastUpload(dlg), std::optional<bool>(expectedBefore));
        QCOMPARE(dlg.fastUpload(), !expectedBefore);
        QVERIFY(boxes.seen().empty());
    }
    CTravikDlg last;
    QCOMPARE(last.fastUpload(), false);
    // The command line's --fast is for one run: it leaves the stored choice alone.
    last.setFastUpload(true);
    QCOMPARE(CTravikDlg().fastUpload(), false);
}

// Wire bytes by hand: 62 preamble bytes, the header's shift pairs, the
// payload write, 8 closing bytes. Packed SPC payload: 65920 + 1047 command
// bytes; packed ROM of 4 blocks: 4 x (65536 + 1041).
void WindowOptionsTest::fastPlaySendsThePackedFormTheBoardAccepts_data() {
    QTest::addColumn<bool>("spc");
    QTest::addColumn<bool>("fast");
    QTest::addColumn<qulonglong>("wireBytes");
    QTest::newRow("SPC, fast") << true << true << qulonglong(62 + 4 + 66967 + 8);
    QTest::newRow("SPC, plain") << true << false << qulonglong(62 + 4 + 2 * 65920 + 8);
    QTest::newRow("ROM, fast") << false << true << qulonglong(62 + 8 + 4 * 66577 + 8);
}

void WindowOptionsTest::fastPlaySendsThePackedFormTheBoardAccepts() {
    QFETCH(bool, spc);
    QFETCH(bool, fast);
    QFETCH(qulonglong, wireBytes);
    ScratchCwd cwd(true);
    CableGuard guard("sim");
    CTravikDlg dlg;
    MessageBoxWatcher boxes(&dlg);
    dlg.setFastUpload(fast);
    dlg.show();
    Bytes sent;
    if (spc) {
        const Bytes file = spcFileBytes("Fast Game", "Fast Song");
        dropFiles(dlg, {cwd.write("fast.spc", file)});
        sent.assign(file.begin(), file.begin() + 65920);
    } else {
        dropFiles(dlg, {cwd.write("game.sfc", patternBytes(0x40000, 5))});
        sent = dlg.stagedRom().data;
    }
    QSignalSpy finished(&dlg, &CTravikDlg::workerFinished);
    QTest::mouseClick(&dlg.playButton(), Qt::LeftButton);
    QVERIFY(finished.wait(kWait));
    QCOMPARE(dlg.progressBar().value(), 100);
    QVERIFY(boxes.seen().empty());

    const SimReport report = guard.sim().lastReport();
    QVERIFY2(report.closed(), formatSimReport(report).c_str());
    QVERIFY2(report.faults.empty(), formatSimReport(report).c_str());
    QCOMPARE(report.wireBytes, std::uint64_t(wireBytes));
    QCOMPARE(guard.sim().lastPayload(), sent);
    QCOMPARE(report.sha256, Sha256::hex(Sha256::of(sent)));
}

// A simulated board whose opens report what the USB backend reports when
// several cables fit.
class SeveralCablesBackend : public CableBackend {
public:
    static constexpr char kNotice[] = "2 USB-Blaster cables fit; using the one on bus 1 address 7 "
                                      "(--cable usb:serial=A). To use another: --cable usb:serial=B";
    std::unique_ptr<CableSession> open(std::string_view description, std::string& failureDetail) override {
        struct Session : CableSession {
            std::unique_ptr<CableSession> inner;
            std::size_t write(std::span<const std::uint8_t> bytes) override { return inner->write(bytes); }
            std::string notice() const override { return kNotice; }
        };
        auto session = std::make_unique<Session>();
        session->inner = m_board.open(description, failureDetail);
        if (!session->inner)
            return nullptr;
        return session;
    }

private:
    SimCableBackend m_board;
};

void WindowOptionsTest::startupShowsWhichOfSeveralCablesWasTaken() {
    ScratchCwd cwd(true);
    CableGuard guard("sim");  // brings the default back at the end
    selectCableBackend(std::make_shared<SeveralCablesBackend>());
    CTravikDlg dlg;
    MessageBoxWatcher boxes(&dlg);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(dlg.infoField().toPlainText(), QString::fromLatin1(SeveralCablesBackend::kNotice));
    QVERIFY(boxes.seen().empty());
    QVERIFY(!dlg.cableOpen());  // the probe closed it again
}

// The settings go to a folder of this run's own, never the user's.
int main(int argc, char** argv) {
    const ScratchDir config;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    QApplication app(argc, argv);
    WindowOptionsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_options_test.moc"

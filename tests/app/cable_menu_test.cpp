// The window's "Cable" submenu: it lists the cables it is given, checkable
// and exclusive; a choice picks the backend the next Play opens and is
// remembered for the next start, while --cable is used for one run only.
#include "app_test_support.h"
#include "cable_menu.h"
#include "travik_dlg.h"

#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cstdlib>

namespace {

constexpr int kWait = 30000;
const QString kBlasterItem = QStringLiteral("USB-Blaster, USB-Blaster, serial A1&&B");
const QString kFtdiItem = QStringLiteral("FT2232H, Dual RS232-HS, no serial");

// Two cables, each reached through the simulated board: the USB-Blaster as a
// board that is there, the FT2232H as one that is not.
std::vector<CableListing> twoCables(const std::string&, std::string&) {
    CableListing blaster{"USB-Blaster", "USB-Blaster", "A1&B", 1, 2, "sim", false, false, {}};
    CableListing ftdi{"FT2232H", "Dual RS232-HS", "", 1, 3, "sim:absent", true, false, {}};
    return {blaster, ftdi};
}

struct Item {
    QString text;
    bool checkable = false;
    bool checked = false;
    bool exclusive = false;
};

// Opens the window's context menu, reads the "Cable" submenu's items and
// triggers the one whose text is `pick` (none when empty).
std::vector<Item> openCableMenu(CTravikDlg& dlg, const QString& pick = {}) {
    std::vector<Item> items;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* entry : menu->actions()) {
            if (!entry->menu() || entry->text() != QStringLiteral("Cable"))
                continue;
            const QList<QAction*> actions = entry->menu()->actions();
            for (const QAction* action : actions) {
                const QActionGroup* group = action->actionGroup();
                items.push_back({action->text(), action->isCheckable(), action->isChecked(),
                                 group && group->isExclusive()});
            }
            for (QAction* action : actions)
                if (action->text() == pick)
                    action->trigger();
        }
        menu->close();
    });
    poll.start(10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), dlg.mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(&dlg, &event);
    return items;
}

std::optional<CableChoice> startWith(CTravikDlg& dlg, std::optional<QString> commandLine) {
    dlg.cableMenu().setLister(twoCables);
    std::string error;
    return dlg.cableMenu().start(commandLine, {}, error);
}

QString checkedItem(const std::vector<Item>& items) {
    for (const Item& item : items)
        if (item.checked)
            return item.text;
    return {};
}

}  // namespace

class CableMenuTest : public QObject {
    Q_OBJECT
private slots:
    void menuListsTheGivenCables();
    void choiceIsRememberedAndOpensForPlay();
};

void CableMenuTest::menuListsTheGivenCables() {
    ScratchCwd cwd(true);
    CableGuard guard("sim");
    CTravikDlg dlg;
    MessageBoxWatcher boxes(&dlg);
    QVERIFY(startWith(dlg, QStringLiteral("sim")));
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const std::vector<Item> items = openCableMenu(dlg);
    QCOMPARE(items.size(), std::size_t(3));
    const QString texts[] = {QStringLiteral("first found"), kBlasterItem, kFtdiItem};
    for (std::size_t i = 0; i < items.size(); ++i) {
        QCOMPARE(items[i].text, texts[i]);
        QVERIFY(items[i].checkable);
        QVERIFY(items[i].exclusive);
    }
    QCOMPARE(checkedItem(items), kBlasterItem);  // "sim" is the cable in use
    QVERIFY(boxes.seen().empty());
}

void CableMenuTest::choiceIsRememberedAndOpensForPlay() {
    ScratchCwd cwd(true);
    CableGuard guard("sim");  // brings the default back at the end
    const Bytes file = spcFileBytes("Cable Game", "Cable Song");
    const QString spc = cwd.write("cable.spc", file);
    {
        CTravikDlg dlg;
        MessageBoxWatcher boxes(&dlg);
        QVERIFY(startWith(dlg, QStringLiteral("sim")));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(boxes.seen().empty());
        openCableMenu(dlg, kFtdiItem);
        QCOMPARE(dlg.cableMenu().cableInUse(), QStringLiteral("sim:absent"));
        // From the next Play on: the chosen board is not there.
        dropFiles(dlg, {spc});
        QTest::mouseClick(&dlg.playButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen().size(), std::size_t(1), kWait);
        QCOMPARE(boxes.seen()[0].text, QString::fromLatin1(kNotConnectedText));
    }
    {
        // A restart: the probe opens the remembered cable, and the menu shows it.
        CTravikDlg dlg;
        MessageBoxWatcher boxes;
        QVERIFY(startWith(dlg, std::nullopt));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(boxes.seen().size(), std::size_t(1));
        QCOMPARE(boxes.seen()[0].text, QString::fromLatin1(kNotConnectedText));
        QCOMPARE(checkedItem(openCableMenu(dlg, kBlasterItem)), kFtdiItem);

        // Now the board that is there takes the upload.
        dropFiles(dlg, {spc});
        QSignalSpy finished(&dlg, &CTravikDlg::workerFinished);
        QTest::mouseClick(&dlg.playButton(), Qt::LeftButton);
        QVERIFY(finished.wait(kWait));
        QCOMPARE(boxes.seen().size(), std::size_t(1));
        const CableChoice& choice = dlg.cableMenu().choiceInUse();
        QVERIFY(choice.sim);
        const SimReport report = choice.sim->lastReport();
        QVERIFY2(report.closed(), formatSimReport(report).c_str());
        QCOMPARE(choice.sim->lastPayload(), Bytes(file.begin(), file.begin() + 65920));
    }
    {
        // --cable wins for one run and leaves the remembered choice alone.
        CTravikDlg given;
        QVERIFY(startWith(given, QStringLiteral("sim:absent")));
        QCOMPARE(given.cableMenu().cableInUse(), QStringLiteral("sim:absent"));
        CTravikDlg next;
        QVERIFY(startWith(next, std::nullopt));
        QCOMPARE(next.cableMenu().cableInUse(), QStringLiteral("sim"));
    }
}

// The settings go to a folder of this run's own, never the user's.
int main(int argc, char** argv) {
    const ScratchDir config;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    QApplication app(argc, argv);
    CableMenuTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "cable_menu_test.moc"

// Start-up of the window: the variant, the cable probe, the template's
// controls, keys that end the window, and the About entry.
#include "app_test_support.h"
#include "dialog_units.h"
#include "travik_dlg.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void variantAndProbe_data();
    void variantAndProbe();
    void controlsSitAtTheirTemplatePlaces();
    void dialogUnitsRoundLikeTheDialogManager_data();
    void dialogUnitsRoundLikeTheDialogManager();
    void keys_data();
    void keys();
    void noButtonIsEverTheDefault();
    void informationFieldFromTheKeyboard();
    void systemMenuOpensTheAboutBox();
    void contextMenuClose();
    void versionAndCableOptions();
};

void StartupTest::variantAndProbe_data() {
    QTest::addColumn<bool>("withIni");
    QTest::addColumn<QString>("cable");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<bool>("probeBox");

    const QString full = QStringLiteral("Please drag and drop a ROM or SPC file.");
    const QString spcOnly = QStringLiteral("Please drag and drop a SPC file.");
    QTest::newRow("full variant, cable") << true << "sim" << "Velmora" << full << false;
    QTest::newRow("full variant, no cable") << true << "sim:absent" << "Velmora" << full << true;
    QTest::newRow("SPC-only variant, cable") << false << "sim" << "Quillet" << spcOnly << false;
    QTest::newRow("SPC-only variant, no cable") << false << "sim:absent" << "Quillet" << spcOnly << true;
}

void StartupTest::variantAndProbe() {
    QFETCH(bool, withIni);
    QFETCH(QString, cable);
    QFETCH(QString, caption);
    QFETCH(QString, prompt);
    QFETCH(bool, probeBox);

    ScratchCwd cwd(withIni);
    CableGuard guard(cable.toStdString());
    CTravikDlg dlg;
    MessageBoxWatcher boxes(&dlg);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));

    QCOMPARE(dlg.windowTitle(), caption);
    QCOMPARE(dlg.promptLabel().text(), prompt);
    QCOMPARE(dlg.spcOnly(), !withIni);
    QCOMPARE(dlg.playButton().text(), QStringLiteral("Play"));
    QVERIFY(!dlg.playButton().isEnabled());
    QVERIFY(dlg.closeButton().hasFocus());
    // The probe opened the cable (when there was one) and closed it again.
    QCOMPARE(guard.sim().hasSession(), !probeBox);
    QVERIFY(!dlg.cableOpen());

    if (!probeBox) {
        QVERIFY(boxes.seen().empty());
        return;
    }
    QCOMPARE(boxes.seen().size(), size_t(1));
    const auto& box = boxes.seen().front();
    QCOMPARE(box.caption, QStringLiteral("Ready"));
    QCOMPARE(box.text, QStringLiteral("FPGA board is not connected."));
    QCOMPARE(box.informativeText, QString::fromLatin1(kSimCableAbsentText));
    QVERIFY2(!box.windowVisible, "the probe's message comes before the window");
}

// Pixel places for the shipped font, worked out by hand: IPA P Gothic 9 pt
// has base units 7 x 13, and a template rectangle maps as x * 7 / 4 and
// y * 13 / 8, rounded to nearest with halves away from zero.
void StartupTest::controlsSitAtTheirTemplatePlaces() {
    ScratchCwd cwd(true);
    CableGuard guard("sim");
    CTravikDlg dlg;
    MessageBoxWatcher boxes(&dlg);  // an unexpected box fails the test instead of hanging it
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));

    // The template font with real Japanese glyphs (the About entry's text).
    QCOMPARE(QFontInfo(dlg.font()).family(), QStringLiteral("IPAPGothic"));
    QCOMPARE(dlg.font().pointSize(), 9);
    QCOMPARE(QFontInfo(dlg.font()).pointSize(), 9);
    QVERIFY(QFontMetrics(dlg.font()).inFontUcs4(U'ﾊ'));
    QVERIFY(QFontMetrics(dlg.font()).inFontUcs4(U'情'));

    QCOMPARE(dlg.size(), QSize(249, 245));  // 142 x 151 units
    const struct {
        const QWidget* control;
        QRect pixels;
    } controls[] = {
        {&dlg.closeButton(), {179, 213, 61, 23}},  // 102,131 35 x 14
        {&dlg.promptLabel(), {4, 8, 236, 13}},     // 2,5 135 x 8
        {&dlg.pathField(), {4, 26, 236, 20}},      // 2,16 135 x 12
        {&dlg.infoField(), {4, 50, 236, 154}},     // 2,31 135 x 95
        {&dlg.playButton(), {4, 213, 72, 23}},     // 2,131 41 x 14
        {&dlg.progressBar(), {79, 211, 95, 24}},   // 45,130 54 x 15
    };
    for (const auto& [control, pixels] : controls) {
        QCOMPARE(control->geometry(), pixels);
        QCOMPARE(QFontInfo(control->font()).family(), QStringLiteral("IPAPGothic"));
        QCOMPARE(control->font().pointSize(), 9);
    }

    // Tab order of the template: Close, path, information, Play (once enabled).
    dlg.playButton().setEnabled(true);
    const QWidget* expected[] = {&dlg.pathField(), &dlg.infoField(), &dlg.playButton(),
                                 &dlg.closeButton()};
    QVERIFY(dlg.closeButton().hasFocus());
    for (const QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }

    // A long path shows its end (the file name) in the right-aligned field.
    const QString longPath = QStringLiteral("/very/long/folder/name").repeated(8) + "/tune.spc";
    dlg.pathField().setText(longPath);
    QVERIFY(dlg.pathField().alignment() & Qt::AlignRight);
    QCOMPARE(dlg.pathField().cursorPosition(), longPath.size());
    QVERIFY(dlg.infoField().isReadOnly());
    QCOMPARE(dlg.infoField().lineWrapMode(), QPlainTextEdit::NoWrap);
    QVERIFY(boxes.seen().empty());
}

void StartupTest::dialogUnitsRoundLikeTheDialogManager_data() {
    QTest::addColumn<QRect>("units");
    QTest::addColumn<QRect>("pixels");
    // Base units 7 x 13: x * 7 / 4 and y * 13 / 8, rounded to nearest.
    QTest::newRow("Close button") << QRect(102, 131, 35, 14) << QRect(179, 213, 61, 23);
    QTest::newRow("halves round up") << QRect(2, 4, 6, 12) << QRect(4, 7, 11, 20);
    QTest::newRow("origin") << QRect(0, 0, 142, 151) << QRect(0, 0, 249, 245);
}

void StartupTest::dialogUnitsRoundLikeTheDialogManager() {
    QFETCH(QRect, units);
    QFETCH(QRect, pixels);
    QCOMPARE(mapDialogRect(units, {7, 13}), pixels);
}

// Keys with an SPC file staged, so that a key that wrongly clicks Play
// starts a worker. The template has no default button: Enter ends the window
// only from the path field, a focused button takes Space, Return and keypad
// Enter as its click, and the information field keeps Enter to itself.
void StartupTest::keys_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("keypad");
    QTest::addColumn<QString>("outcome");  // "ends", "plays" or "nothing"

    const int enter = Qt::Key_Enter;
    const int ret = Qt::Key_Return;
    QTest::newRow("Return right after start-up") << "startup" << ret << false << "ends";
    QTest::newRow("keypad Enter right after start-up") << "startup" << enter << true << "ends";
    QTest::newRow("Esc") << "close" << int(Qt::Key_Escape) << false << "ends";
    QTest::newRow("Return on Close") << "close" << ret << false << "ends";
    QTest::newRow("keypad Enter on Close") << "close" << enter << true << "ends";
    QTest::newRow("Space on Close") << "close" << int(Qt::Key_Space) << false << "ends";
    QTest::newRow("Return in the path field") << "path" << ret << false << "ends";
    QTest::newRow("keypad Enter in the path field") << "path" << enter << true << "ends";
    QTest::newRow("Return in the information field") << "info" << ret << false << "nothing";
    QTest::newRow("keypad Enter in the information field") << "info" << enter << true << "nothing";
    QTest::newRow("Return on Play") << "play" << ret << false << "plays";
    QTest::newRow("keypad Enter on Play") << "play" << enter << true << "plays";
    QTest::newRow("Space on Play") << "play" << int(Qt::Key_Space) << false << "plays";
    QTest::newRow("the window's close command") << "close" << 0 << false << "ends";
}

void StartupTest::keys() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, keypad);
    QFETCH(QString, outcome);

    ScratchCwd cwd(true);
    CableGuard guard("sim");
    CTravikDlg dlg;
    MessageBoxWatcher boxes(&dlg);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QWidget* target = focus == "startup" || focus == "close"
                          ? static_cast<QWidget*>(&dlg.closeButton())
                      : focus == "path" ? static_cast<QWidget*>(&dlg.pathField())
                      : focus == "info" ? const_cast<QPlainTextEdit*>(&dlg.infoField())
                                        : static_cast<QWidget*>(&dlg.playButton());
    if (focus != "startup") {
        dlg.DropPath(cwd.writeBytesName("tune.spc", spcFileBytes("Game", "Song")));
        QVERIFY(dlg.spcStaged());
        // Play has had the focus before: it must not stay the default button.
        dlg.playButton().setFocus();
        target->setFocus();
    }
    QCOMPARE(QApplication::focusWidget(), target);

    QSignalSpy finished(&dlg, &QDialog::finished);
    QSignalSpy workerFinished(&dlg, &CTravikDlg::workerFinished);
    if (key == 0)
        dlg.close();  // what the title bar's close button sends
    else
        QTest::keyClick(target, Qt::Key(key), keypad ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(finished.count(), outcome == "ends" ? 1 : 0);
    QCOMPARE(dlg.isVisible(), outcome != "ends");
    QCOMPARE(dlg.workersStarted(), outcome == "plays" ? 1 : 0);
    if (outcome == "plays")
        QVERIFY(workerFinished.wait(30000));
    QVERIFY(boxes.seen().empty());
}

// Neither button is ever the default, wherever the focus goes; so neither is
// drawn with the default frame.
void StartupTest::noButtonIsEverTheDefault() {
    ScratchCwd cwd(true);
    CableGuard guard("sim");
    CTravikDlg dlg;
    MessageBoxWatcher boxes(&dlg);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.DropPath(cwd.writeBytesName("tune.spc", spcFileBytes("Game", "Song")));
    QWidget* stops[] = {&dlg.closeButton(), &dlg.pathField(),
                        const_cast<QPlainTextEdit*>(&dlg.infoField()), &dlg.playButton()};
    for (int round = 0; round < 2; ++round) {
        for (QWidget* widget : stops) {
            widget->setFocus(Qt::TabFocusReason);
            QCOMPARE(QApplication::focusWidget(), widget);
            QVERIFY(!dlg.playButton().isDefault());
            QVERIFY(!dlg.closeButton().isDefault());
        }
    }
    QVERIFY(!dlg.playButton().autoDefault());
    QVERIFY(!dlg.closeButton().autoDefault());
    QVERIFY(boxes.seen().empty());
}

// The information field from the keyboard: the caret keys move and scroll to
// the clipped end of a long line, Shift selects, Ctrl+A and Ctrl+C copy; no key
// changes the text.
void StartupTest::informationFieldFromTheKeyboard() {
    ScratchCwd cwd(true);
    CableGuard guard("sim");
    CTravikDlg dlg;
    MessageBoxWatcher boxes(&dlg);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const std::string game = "A Very Long Game Name To Clip It";  // 32 characters
    dlg.DropPath(cwd.writeBytesName("tune.spc", spcFileBytes(game, "Song")));
    auto& info = const_cast<QPlainTextEdit&>(dlg.infoField());
    const QString text = info.toPlainText();
    QVERIFY(text.startsWith(QStringLiteral("Game : A Very Long Game Name To Clip It\n")));
    info.setFocus();
    QCOMPARE(QApplication::focusWidget(), &info);
    QCOMPARE(info.horizontalScrollBar()->value(), 0);

    QTest::keyClick(&info, Qt::Key_End);
    QCOMPARE(info.textCursor().position(), 39);  // the end of the Game line
    QVERIFY2(info.horizontalScrollBar()->value() > 0, "the end of the line scrolled into view");
    QTest::keyClick(&info, Qt::Key_Home);
    QCOMPARE(info.horizontalScrollBar()->value(), 0);
    QTest::keyClick(&info, Qt::Key_Down);
    QTest::keyClick(&info, Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(info.textCursor().selectedText(), QStringLiteral("Title : Song"));
    QTest::keyClick(&info, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Title : Song"));
    QTest::keyClick(&info, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(info.textCursor().selectedText().replace(QChar::ParagraphSeparator, '\n'), text);

    for (const Qt::Key key : {Qt::Key_X, Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Return})
        QTest::keyClick(&info, key);
    QTest::keyClick(&info, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(info.toPlainText(), text);
    QVERIFY(info.isReadOnly());
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.workersStarted(), 0);
    QVERIFY(boxes.seen().empty());
}

void StartupTest::systemMenuOpensTheAboutBox() {
    ScratchCwd cwd(true);
    CableGuard guard("sim");
    CTravikDlg dlg;
    MessageBoxWatcher boxes(&dlg);  // an unexpected box fails the test instead of hanging it
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));

    QStringList menuTexts;
    QString aboutTitle;
    QStringList aboutLabels;
    bool aboutHadIcon = false;
    QSize aboutSize;
    QList<QRect> aboutPlaces;  // icon, version, copyright, OK
    int aboutResult = -1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            menu && menuTexts.isEmpty()) {
            for (const QAction* action : menu->actions())
                menuTexts << (action->isSeparator() ? QStringLiteral("---") : action->text());
            QTest::keyClick(menu, Qt::Key_A);  // the entry's mnemonic
            return;
        }
        auto* about = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (about && about != &dlg && aboutTitle.isEmpty()) {
            aboutTitle = about->windowTitle();
            aboutSize = about->size();
            for (const QLabel* label : about->findChildren<QLabel*>()) {
                aboutPlaces << label->geometry();
                if (!label->pixmap().isNull())
                    aboutHadIcon = true;
                else
                    aboutLabels << label->text();
            }
            for (const QPushButton* button : about->findChildren<QPushButton*>())
                aboutPlaces << button->geometry();
            QObject::connect(about, &QDialog::finished, [&](int result) { aboutResult = result; });
            QTest::keyClick(about, Qt::Key_Escape);
        }
    });
    poll.start(10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), dlg.mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(&dlg, &event);

    QVERIFY(menuTexts.size() >= 2);
    QCOMPARE(menuTexts.mid(menuTexts.size() - 2),
             QStringList({"---", QStringLiteral("Travik のﾊﾞｰｼﾞｮﾝ情報(&A)...")}));
    QCOMPARE(aboutTitle, QStringLiteral("Travikのﾊﾞｰｼﾞｮﾝ情報"));
    QVERIFY(aboutLabels.contains(QStringLiteral("Travik Version 1.0")));
    QVERIFY(aboutHadIcon);
    // 235 x 55 units; the icon shows at its own 32 x 32 pixels.
    QCOMPARE(aboutSize, QSize(411, 89));
    QCOMPARE(aboutPlaces, QList<QRect>({{19, 28, 32, 32},     // 11,17
                                        {70, 16, 208, 13},    // 40,10 119 x 8
                                        {70, 41, 208, 13},    // 40,25 119 x 8
                                        {312, 11, 88, 23}})); // 178,7 50 x 14
    QCOMPARE(aboutResult, int(QDialog::Rejected));  // Esc closed it
    QVERIFY(dlg.isVisible());

    // The command is compared with its low four bits masked off.
    aboutTitle.clear();
    menuTexts << "done";  // no menu this time
    dlg.OnSysCommand(0x0010 | 0x0003);
    QCOMPARE(aboutTitle, QStringLiteral("Travikのﾊﾞｰｼﾞｮﾝ情報"));
    QVERIFY(boxes.seen().empty());
}

// The context menu's Close ends the window, like the close command.
void StartupTest::contextMenuClose() {
    ScratchCwd cwd(true);
    CableGuard guard("sim");
    CTravikDlg dlg;
    MessageBoxWatcher boxes(&dlg);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QSignalSpy finished(&dlg, &QDialog::finished);
    QStringList menuTexts;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            menu && menuTexts.isEmpty()) {
            for (const QAction* action : menu->actions())
                menuTexts << action->text();
            QTest::keyClick(menu, Qt::Key_C);  // the entry's mnemonic
        }
    });
    poll.start(10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), dlg.mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(&dlg, &event);
    QVERIFY(menuTexts.contains(QStringLiteral("閉じる(&C)")));
    QCOMPARE(finished.count(), 1);
    QVERIFY(!dlg.isVisible());
    QVERIFY(boxes.seen().empty());
}

// The executable itself: --version, and a malformed cable option.
void StartupTest::versionAndCableOptions() {
    const QString travik = QStringLiteral(TRAVIK_EXECUTABLE);
    QProcess version;
    version.start(travik, {QStringLiteral("--version")});
    QVERIFY(version.waitForFinished(30000));
    QCOMPARE(version.exitCode(), 0);
    QVERIFY(version.readAllStandardOutput().contains("1.0.0.1"));

    QProcess badCable;
    badCable.start(travik, {QStringLiteral("--cable"), QStringLiteral("serial")});
    QVERIFY(badCable.waitForFinished(30000));
    QCOMPARE(badCable.exitCode(), 2);
    QVERIFY(badCable.readAllStandardError().contains("serial"));

    // A value with ESC in it is quoted back escaped, never raw.
    QProcess escCable;
    escCable.start(travik, {QStringLiteral("--cable"), QStringLiteral("serial\x1b[2J")});
    QVERIFY(escCable.waitForFinished(30000));
    QCOMPARE(escCable.exitCode(), 2);
    const QByteArray escError = escCable.readAllStandardError();
    QVERIFY2(escError.contains("\\033[2J") && !escError.contains('\x1b'), escError.constData());

    // The file to stage as its own capture: refused before the probe could
    // empty it.
    ScratchCwd cwd(true);
    const QString spc = cwd.write(QStringLiteral("tune.spc"), spcFileBytes("Game", "Song"));
    QProcess ownCapture;
    ownCapture.start(travik, {QStringLiteral("--cable"), QStringLiteral("sim"),
                              QStringLiteral("--capture"), spc, spc});
    QVERIFY(ownCapture.waitForFinished(30000));
    QCOMPARE(ownCapture.exitCode(), 2);
    QVERIFY(ownCapture.readAllStandardError().contains("is the input file"));
    QCOMPARE(QFileInfo(spc).size(), qint64(0x10200));
}

QTEST_MAIN(StartupTest)
#include "startup_test.moc"

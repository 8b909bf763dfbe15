// Drops onto the window: what each kind of file leaves in the fields, on the
// Play button and in the staged data.
#include "app_test_support.h"
#include "travik_dlg.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString kSummary = QStringLiteral(
    "Game : Moon Garden\nTitle : Opening Theme\nArtist : \nComment : \nTagType : ID666\n");

}  // namespace

class DropTest : public QObject {
    Q_OBJECT
private slots:
    void outcomes_data();
    void outcomes();
    void tagTextIsShownDecodedFromShiftJis();
    void onlyTheFirstFileCountsAndChildrenPassDropsOn();
    void laterDropReplacesWhatWasStaged();
    void openWithStagesLikeADrop();
    void namesThatAreNotUtf8_data();
    void namesThatAreNotUtf8();
    void editedPathFieldCounts();
    void dropsAreCopiesOnly_data();
    void dropsAreCopiesOnly();
};

// Each row drops one file twice: on a fresh window (Play disabled, the
// information field empty) and on a window that already shows an SPC file, so
// that "unchanged" fields and an unchanged Play button show as such.
void DropTest::outcomes_data() {
    QTest::addColumn<bool>("withIni");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("info");  // empty: the field keeps what it showed
    QTest::addColumn<bool>("spcStaged");
    QTest::addColumn<int>("romSize");

    const QString ok = QStringLiteral("ROM ok. Push [Play]");
    const QString missing = QStringLiteral("ROM file not found.");
    QTest::newRow("SPC file") << true << "spc" << kSummary << true << 0;
    QTest::newRow("SPC file, SPC-only variant") << false << "spc" << kSummary << true << 0;
    QTest::newRow("ROM image") << true << "rom" << ok << false << 100000;
    QTest::newRow("small ROM raised to one block") << true << "tiny" << ok << false << 0x10000;
    QTest::newRow("ROM with copier header") << true << "header" << ok << false << 0x40000;
    QTest::newRow("ROM too big") << true << "huge" << QString() << false << 0;
    QTest::newRow("unreadable, full variant") << true << "missing" << missing << false << 0;
    QTest::newRow("folder, full variant") << true << "folder" << missing << false << 0;
    QTest::newRow("ROM, SPC-only variant") << false << "rom" << QString() << false << 0;
    QTest::newRow("unreadable, SPC-only variant") << false << "missing" << QString() << false << 0;
}

void DropTest::outcomes() {
    QFETCH(bool, withIni);
    QFETCH(QString, kind);
    QFETCH(QString, info);
    QFETCH(bool, spcStaged);
    QFETCH(int, romSize);

    for (const bool afterSpc : {false, true}) {
        ScratchCwd cwd(withIni);
        CableGuard guard("sim");
        CTravikDlg dlg;
        MessageBoxWatcher boxes(&dlg);  // an unexpected box fails the test instead of hanging it
        dlg.show();
        QVERIFY(!dlg.playButton().isEnabled());
        if (afterSpc) {
            dropFiles(dlg, {cwd.write(QStringLiteral("first.spc"),
                                      spcFileBytes("First Game", "First Song"))});
            QVERIFY(dlg.infoField().toPlainText().startsWith(QStringLiteral("Game : First Game")));
        }
        const QString before = dlg.infoField().toPlainText();
        const_cast<QProgressBar&>(dlg.progressBar()).setValue(40);

        QString path;
        Bytes romBytes;
        if (kind == "spc") {
            path = cwd.write("tune.spc", spcFileBytes("Moon Garden", "Opening Theme"));
        } else if (kind == "rom") {
            romBytes = patternBytes(100000, 1);
            path = cwd.write("game.sfc", romBytes);
        } else if (kind == "tiny") {
            romBytes = patternBytes(1000, 2);
            path = cwd.write("tiny.sfc", romBytes);
        } else if (kind == "header") {
            const Bytes file = patternBytes(0x40200, 3);
            romBytes.assign(file.begin() + 512, file.end());
            path = cwd.write("copier.smc", file);
        } else if (kind == "huge") {
            path = cwd.file("huge.sfc");
            QFile huge(path);
            QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(0x800001));
        } else if (kind == "missing") {
            path = cwd.file("gone.sfc");
        } else {
            path = cwd.file("folder");
            QVERIFY(QDir().mkdir(path));
        }
        dropFiles(dlg, {path});

        const bool staged = spcStaged || romSize != 0;
        QCOMPARE(dlg.pathField().text(), path);
        QCOMPARE(dlg.progressBar().value(), 0);
        QCOMPARE(dlg.infoField().toPlainText(), info.isEmpty() ? before : info);
        QCOMPARE(dlg.spcStaged(), spcStaged);
        QCOMPARE(dlg.stagedRom().size, romSize);
        // A drop that stages nothing leaves Play as it was.
        QCOMPARE(dlg.playButton().isEnabled(), staged || afterSpc);
        QCOMPARE(dlg.playButton().text(), QStringLiteral("Play"));
        if (romSize != 0) {
            QCOMPARE(dlg.stagedRom().data.size() % 0x10000, size_t(0));
            QVERIFY(std::equal(romBytes.begin(), romBytes.end(), dlg.stagedRom().data.begin()));
        }
        QVERIFY(boxes.seen().empty());
    }
}

// Tag bytes are Shift_JIS; the window shows them decoded.
void DropTest::tagTextIsShownDecodedFromShiftJis() {
    ScratchCwd cwd(false);
    CableGuard guard("sim");
    CTravikDlg dlg;
    MessageBoxWatcher boxes(&dlg);  // an unexpected box fails the test instead of hanging it
    dlg.show();
    const std::string game = "\x83\x51\x81\x5B\x83\x80";  // ゲーム
    const std::string title = "\xB6\xB0\xC4\xDE";         // ｶｰﾄﾞ
    dropFiles(dlg, {cwd.write("jp.spc", spcFileBytes(game, title))});
    const QStringList lines = dlg.infoField().toPlainText().split('\n');
    QCOMPARE(lines.value(0), QStringLiteral("Game : ゲーム"));
    QCOMPARE(lines.value(1), QStringLiteral("Title : ｶｰﾄﾞ"));
    QVERIFY(boxes.seen().empty());
}

// Several files: the first counts. A drop on a child control (the path
// field, the information field) reaches the window's handler as well.
void DropTest::onlyTheFirstFileCountsAndChildrenPassDropsOn() {
    ScratchCwd cwd(true);
    CableGuard guard("sim");
    CTravikDlg dlg;
    MessageBoxWatcher boxes(&dlg);  // an unexpected box fails the test instead of hanging it
    dlg.show();
    const QString spc = cwd.write("a.spc", spcFileBytes("Game A", "Song A"));
    const QString rom = cwd.write("b.sfc", patternBytes(70000, 4));

    QWidget* targets[] = {&dlg, &dlg.pathField(),
                          const_cast<QPlainTextEdit&>(dlg.infoField()).viewport()};
    for (QWidget* target : targets) {
        dropFiles(*target, {rom, spc});
        QCOMPARE(dlg.pathField().text(), rom);
        QCOMPARE(dlg.stagedRom().size, 70000);
        dropFiles(*target, {spc, rom});
        QCOMPARE(dlg.pathField().text(), spc);
        QVERIFY(dlg.spcStaged());
        QCOMPARE(dlg.stagedRom().size, 0);
    }
    // The first item is what counts: when it is no local file, the files
    // behind it are ignored with it.
    dropUrls(dlg, {QUrl(QStringLiteral("https://example.org/c.sfc")), QUrl::fromLocalFile(rom)});
    QCOMPARE(dlg.pathField().text(), spc);
    QVERIFY(dlg.spcStaged());
    // A URL whose path holds a NUL names no file: the bytes before the NUL
    // (here b.sfc, which exists) must not be opened in its stead.
    dropUrls(dlg, {QUrl::fromEncoded(QFile::encodeName(QUrl::fromLocalFile(rom).toString()) + "%00.spc")});
    QCOMPARE(dlg.pathField().text(), spc);
    QVERIFY(dlg.spcStaged());
    QCOMPARE(dlg.stagedRom().size, 0);
    QVERIFY(boxes.seen().empty());
}

void DropTest::laterDropReplacesWhatWasStaged() {
    ScratchCwd cwd(true);
    CableGuard guard("sim");
    CTravikDlg dlg;
    MessageBoxWatcher boxes(&dlg);  // an unexpected box fails the test instead of hanging it
    dlg.show();
    dropFiles(dlg, {cwd.write("a.sfc", patternBytes(200000, 5))});
    QCOMPARE(dlg.stagedRom().size, 200000);
    dropFiles(dlg, {cwd.write("b.spc", spcFileBytes("B", "B"))});
    QCOMPARE(dlg.stagedRom().size, 0);
    QVERIFY(dlg.stagedRom().data.empty());
    QVERIFY(dlg.spcStaged());
    dropFiles(dlg, {cwd.write("c.sfc", patternBytes(65536, 6))});
    QVERIFY(!dlg.spcStaged());
    QCOMPARE(dlg.stagedRom().size, 65536);
    QVERIFY(boxes.seen().empty());
}

// A file named on the command line ("Open with") goes through the drop path:
// a relative name becomes the full path in the path field.
void DropTest::openWithStagesLikeADrop() {
    ScratchCwd cwd(true);
    CableGuard guard("sim");
    CTravikDlg dlg;
    MessageBoxWatcher boxes(&dlg);  // an unexpected box fails the test instead of hanging it
    dlg.show();
    const QString spc = cwd.write("open.spc", spcFileBytes("Open", "With"));
    for (const std::string name : {"open.spc", "./open.spc", ".//open.spc"}) {
        dlg.DropPath("tiny.sfc");  // not there: the field changes between rounds
        dlg.DropPath(name);
        QCOMPARE(dlg.pathField().text(), spc);
        QVERIFY(dlg.spcStaged());
        QVERIFY(dlg.playButton().isEnabled());
    }
    QVERIFY(boxes.seen().empty());
}

// A file name that is not UTF-8 (here Shift_JIS) is staged from its bytes,
// dropped or given on the command line, in both variants; the path field
// shows it readably, with U+FFFD for the byte that is no UTF-8.
void DropTest::namesThatAreNotUtf8_data() {
    QTest::addColumn<bool>("withIni");
    QTest::addColumn<bool>("spc");
    QTest::addColumn<bool>("dropped");
    QTest::newRow("SPC file dropped, full variant") << true << true << true;
    QTest::newRow("SPC file dropped, SPC-only variant") << false << true << true;
    QTest::newRow("ROM image dropped, full variant") << true << false << true;
    QTest::newRow("SPC file as argument, full variant") << true << true << false;
    QTest::newRow("SPC file as argument, SPC-only variant") << false << true << false;
    QTest::newRow("ROM image as argument, full variant") << true << false << false;
}

void DropTest::namesThatAreNotUtf8() {
    QFETCH(bool, withIni);
    QFETCH(bool, spc);
    QFETCH(bool, dropped);

    ScratchCwd cwd(withIni);
    CableGuard guard("sim");
    CTravikDlg dlg;
    MessageBoxWatcher boxes(&dlg);  // an unexpected box fails the test instead of hanging it
    dlg.show();
    const std::string name = spc ? "tune_\x83\x51.spc" : "game_\x83\x51.sfc";
    const Bytes bytes = spc ? spcFileBytes("Moon Garden", "Opening Theme") : patternBytes(70000, 4);
    const std::string path = cwd.writeBytesName(name, bytes);
    if (dropped)
        dropUrls(dlg, {fileUrl(path)});
    else
        dlg.DropPath(name);

    const QString shown = QString::fromStdString(cwd.path()) +
                          (spc ? QStringLiteral("/tune_\uFFFDQ.spc") : QStringLiteral("/game_\uFFFDQ.sfc"));
    QCOMPARE(dlg.pathField().text(), shown);
    QCOMPARE(dlg.spcStaged(), spc);
    QCOMPARE(dlg.stagedRom().size, spc ? 0 : 70000);
    QCOMPARE(dlg.infoField().toPlainText(), spc ? kSummary : QStringLiteral("ROM ok. Push [Play]"));
    QVERIFY(dlg.playButton().isEnabled());

    // Play opens the same bytes: the board gets the file.
    const Bytes sent(bytes.begin(), bytes.begin() + (spc ? 65920 : 70000));
    QSignalSpy finished(&dlg, &CTravikDlg::workerFinished);
    QTest::mouseClick(&dlg.playButton(), Qt::LeftButton);
    QVERIFY(finished.wait(30000));
    QVERIFY(boxes.seen().empty());
    QVERIFY(guard.sim().lastReport().closed());
    const Bytes payload = guard.sim().lastPayload();
    QVERIFY(std::equal(sent.begin(), sent.end(), payload.begin(), payload.begin() + sent.size()));
}

// The path field's text counts once it differs from what the drop showed; an
// edit that brings the text back keeps the dropped bytes.
void DropTest::editedPathFieldCounts() {
    ScratchCwd cwd(true);
    CableGuard guard("sim");
    CTravikDlg dlg;
    MessageBoxWatcher boxes(&dlg);
    dlg.show();
    const Bytes dropped = spcFileBytes("Dropped", "Dropped");
    const Bytes typed = spcFileBytes("Typed", "Typed");
    dropUrls(dlg, {fileUrl(cwd.writeBytesName("drop_\x83\x51.spc", dropped))});
    const QString other = cwd.write(QStringLiteral("typed.spc"), typed);
    QSignalSpy finished(&dlg, &CTravikDlg::workerFinished);
    const auto play = [&] {
        QTest::mouseClick(&dlg.playButton(), Qt::LeftButton);
        QVERIFY(finished.wait(30000));
        QTRY_COMPARE_WITH_TIMEOUT(dlg.playButton().text(), QStringLiteral("Play"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.cableOpen(), 30000);
    };

    // Typed and taken back: still the dropped file.
    dlg.pathField().setFocus();
    QTest::keyClick(&dlg.pathField(), Qt::Key_X);
    QTest::keyClick(&dlg.pathField(), Qt::Key_Backspace);
    play();
    QCOMPARE(guard.sim().lastPayload(), Bytes(dropped.begin(), dropped.begin() + 65920));

    // Another name typed in: that file.
    dlg.pathField().selectAll();
    QTest::keyClicks(&dlg.pathField(), other);
    play();
    QCOMPARE(guard.sim().lastPayload(), Bytes(typed.begin(), typed.begin() + 65920));
    QVERIFY(boxes.seen().empty());
}

// The window takes a file as a copy, whatever the source proposes: a
// Shift-drag proposes a move, and the answer at every step is Copy. A source
// that offers no copy is refused, and so is a drag while a transfer runs.
void DropTest::dropsAreCopiesOnly_data() {
    QTest::addColumn<int>("actions");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("accepted");
    const int copyMove = int(Qt::CopyAction | Qt::MoveAction);
    QTest::newRow("copy or move, plain drag") << copyMove << int(Qt::NoModifier) << true;
    QTest::newRow("copy or move, Shift proposes a move") << copyMove << int(Qt::ShiftModifier) << true;
    QTest::newRow("copy, move or link, Shift") << int(copyMove | Qt::LinkAction) << int(Qt::ShiftModifier) << true;
    QTest::newRow("move only") << int(Qt::MoveAction) << int(Qt::NoModifier) << false;
    QTest::newRow("link only") << int(Qt::LinkAction) << int(Qt::NoModifier) << false;
}

void DropTest::dropsAreCopiesOnly() {
    QFETCH(int, actions);
    QFETCH(int, modifiers);
    QFETCH(bool, accepted);

    ScratchCwd cwd(true);
    CableGuard guard("sim");
    CTravikDlg dlg;
    MessageBoxWatcher boxes(&dlg);
    dlg.show();
    const QString spc = cwd.write("a.spc", spcFileBytes("Game A", "Song A"));
    const DragAnswers answers =
        dragAndDrop(dlg, {QUrl::fromLocalFile(spc)}, Qt::DropActions(actions),
                    Qt::KeyboardModifiers(modifiers));
    const DragAnswers::Answer expected =
        accepted ? DragAnswers::Answer{true, Qt::CopyAction} : DragAnswers::Answer{};
    for (const DragAnswers::Answer& answer : {answers.enter, answers.move}) {
        QCOMPARE(answer.accepted, expected.accepted);
        if (accepted)
            QCOMPARE(answer.action, Qt::CopyAction);
    }
    QCOMPARE(answers.drop.accepted, expected.accepted);
    if (accepted)
        QCOMPARE(answers.drop.action, Qt::CopyAction);
    QCOMPARE(dlg.spcStaged(), accepted);
    QVERIFY(boxes.seen().empty());
}

QTEST_MAIN(DropTest)
#include "drop_test.moc"

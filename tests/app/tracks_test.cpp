// A dropped SPC set in an archive, against the simulated board: the first
// member staged, the "Tracks" submenu listing the members in name order,
// another track chosen and sent, the jukebox going on from the chosen track,
// and no Tracks item without an archive.
#include "app_test_support.h"
#include "archive_sets.h"
#include "travik_dlg.h"

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>

namespace {

constexpr int kWait = 30000;  // generous: the sanitizer builds are slow

// Three tracks written out of name order, and a member that is no SPC file:
// in name order they are a.spc "One", b.spc "Two", c.spc "Three".
std::vector<RarMember> setMembers(int seconds) {
    return {{"c.spc", taggedSpc("Three", seconds)},
            {"a.spc", taggedSpc("One", seconds)},
            {"notes.txt", {'h', 'i'}},
            {"b.spc", taggedSpc("Two", seconds)}};
}

// The song title inside the board's last payload (the image keeps the tag).
QString receivedTitle(const CableGuard& guard) {
    const Bytes payload = guard.sim().lastPayload();
    return payload.size() > 0x4E ? QString::fromLatin1(reinterpret_cast<const char*>(payload.data() + 0x2E))
                                 : QStringLiteral("(short)");
}

struct MenuItem {
    QString text;
    bool checked = false;
};

bool operator==(const MenuItem& a, const MenuItem& b) { return a.text == b.text && a.checked == b.checked; }

// How QCOMPARE shows an item that differs.
char* toString(const MenuItem& item) {
    return qstrdup(qPrintable((item.checked ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + item.text));
}

// What the window's context menu shows: its top-level items, and the Tracks
// submenu's items and whether it is enabled; `choose`, when given, is
// triggered in the submenu.
struct MenuSeen {
    QStringList items;
    std::optional<bool> tracksEnabled;
    QList<MenuItem> tracks;
};

MenuSeen openMenu(CTravikDlg& dlg, const QString& choose = {}) {
    MenuSeen seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        QAction* toTrigger = nullptr;
        for (QAction* action : menu->actions()) {
            seen.items << action->text();
            if (action->menu() && action->text() == QString::fromLatin1(kTracksMenuText)) {
                seen.tracksEnabled = action->isEnabled();
                for (QAction* track : action->menu()->actions()) {
                    seen.tracks.append({track->text(), track->isChecked()});
                    if (track->text() == choose)
                        toTrigger = track;
                }
            }
        }
        menu->close();
        if (toTrigger)
            toTrigger->trigger();
    });
    poll.start(10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), dlg.mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(&dlg, &event);
    return seen;
}

QList<MenuItem> tracksOf(std::initializer_list<const char*> names, const QString& checked) {
    QList<MenuItem> items;
    for (const char* name : names)
        items.append({QString::fromLatin1(name), checked == QLatin1String(name)});
    return items;
}

struct Window {
    explicit Window(bool jukebox = false, const std::string& cable = "sim") : guard(cable) {
        dlg.jukeboxMenu().setRemembered(false);
        dlg.jukeboxMenu().setCommandLine(jukebox);
        dlg.show();
    }
    // The set in `format`, written into a folder of its own.
    QString writeArchive(SetFormat format, int seconds = 1) {
        const std::string name = std::string("set.") + (format == SetFormat::Rar ? "rsn" : formatName(format));
        return QString::fromStdString(writeSet(sets, name, format, setMembers(seconds)));
    }
    ScratchCwd cwd{false};
    ScratchDir sets;
    CableGuard guard;
    CTravikDlg dlg;
    MessageBoxWatcher boxes{&dlg};
};

void playOnce(CTravikDlg& dlg) {
    QSignalSpy finished(&dlg, &CTravikDlg::workerFinished);
    QTest::mouseClick(&dlg.playButton(), Qt::LeftButton);
    QVERIFY(finished.wait(kWait));
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.cableOpen(), kWait);
}

}  // namespace

class TracksTest : public QObject {
    Q_OBJECT
private slots:
    void formats_data();
    void dropStagesTheFirstMemberAndListsTheTracks_data() { formats_data(); }
    void dropStagesTheFirstMemberAndListsTheTracks();
    void aChosenTrackIsStagedAndSentFromTheBytesRead_data() { formats_data(); }
    void aChosenTrackIsStagedAndSentFromTheBytesRead();
    void theJukeboxGoesOnFromTheChosenTrack();
    void anEditedPathIsOpenedAsTyped();
    void tracksAreGreyedDuringAnUpload();
    void withoutAnArchiveThereIsNoTracksItem();
};

void TracksTest::formats_data() {
    QTest::addColumn<SetFormat>("format");
    for (const SetFormat format : {SetFormat::Rar, SetFormat::Zip})
        QTest::newRow(formatName(format)) << format;
}

void TracksTest::dropStagesTheFirstMemberAndListsTheTracks() {
    QFETCH(SetFormat, format);
    if (!canWrite(format))
        QSKIP("bsdtar is not installed");
    Window w;
    const QString archive = w.writeArchive(format);
    dropFiles(w.dlg, {archive});
    QVERIFY2(w.dlg.infoField().toPlainText().contains(QStringLiteral("One")), qPrintable(w.dlg.infoField().toPlainText()));
    QCOMPARE(w.dlg.pathField().text(), archive + QStringLiteral(": a.spc"));
    const MenuSeen seen = openMenu(w.dlg);
    QCOMPARE(seen.tracksEnabled, std::optional<bool>(true));
    QCOMPARE(seen.tracks, tracksOf({"a.spc", "b.spc", "c.spc"}, QStringLiteral("a.spc")));
    QVERIFY(w.boxes.seen().empty());
}

// Track 2 is chosen after the archive is gone: it comes from the bytes read
// at the drop, and Play sends exactly that member.
void TracksTest::aChosenTrackIsStagedAndSentFromTheBytesRead() {
    QFETCH(SetFormat, format);
    if (!canWrite(format))
        QSKIP("bsdtar is not installed");
    Window w;
    const QString archive = w.writeArchive(format);
    dropFiles(w.dlg, {archive});
    std::filesystem::remove(archive.toStdString());
    openMenu(w.dlg, QStringLiteral("b.spc"));
    QVERIFY2(w.dlg.infoField().toPlainText().contains(QStringLiteral("Two")), qPrintable(w.dlg.infoField().toPlainText()));
    QCOMPARE(w.dlg.pathField().text(), archive + QStringLiteral(": b.spc"));
    QCOMPARE(openMenu(w.dlg).tracks, tracksOf({"a.spc", "b.spc", "c.spc"}, QStringLiteral("b.spc")));
    playOnce(w.dlg);
    QCOMPARE(receivedTitle(w.guard), QStringLiteral("Two"));
    QCOMPARE(w.guard.sim().lastPayload().size(), size_t(65920));  // the whole SPC image
    QVERIFY(w.boxes.seen().empty());
}

void TracksTest::theJukeboxGoesOnFromTheChosenTrack() {
    Window w(true);
    QStringList titles;
    QObject::connect(&w.dlg, &CTravikDlg::workerFinished, &w.dlg, [&] { titles << receivedTitle(w.guard); });
    const QString archive = w.writeArchive(SetFormat::Rar);
    dropFiles(w.dlg, {archive});
    openMenu(w.dlg, QStringLiteral("b.spc"));
    QTest::mouseClick(&w.dlg.playButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w.dlg.jukebox().running() && !w.dlg.workerRunning() && !w.dlg.cableOpen(), kWait);
    QCOMPARE(titles, (QStringList{"Two", "Three"}));
    QCOMPARE(w.dlg.pathField().text(), archive + QStringLiteral(": c.spc"));
    QCOMPARE(openMenu(w.dlg).tracks, tracksOf({"a.spc", "b.spc", "c.spc"}, QStringLiteral("c.spc")));
    QVERIFY(w.boxes.seen().empty());
}

// A path typed over the archive's is a plain file again: Play opens it.
void TracksTest::anEditedPathIsOpenedAsTyped() {
    Window w;
    dropFiles(w.dlg, {w.writeArchive(SetFormat::Rar)});
    const QString plain = w.cwd.write(QStringLiteral("plain.spc"), taggedSpc("Plain", 1));
    w.dlg.pathField().setText(plain);
    playOnce(w.dlg);
    QCOMPARE(receivedTitle(w.guard), QStringLiteral("Plain"));
    QVERIFY(w.boxes.seen().empty());
}

// Nothing is staged under a running upload: the submenu is greyed out.
void TracksTest::tracksAreGreyedDuringAnUpload() {
    Window w(false, "sim:rate=20000");  // some 132,000 cable bytes: several seconds
    dropFiles(w.dlg, {w.writeArchive(SetFormat::Rar)});
    QTest::mouseClick(&w.dlg.playButton(), Qt::LeftButton);
    QVERIFY(w.dlg.workerRunning());
    QCOMPARE(openMenu(w.dlg, QStringLiteral("c.spc")).tracksEnabled, std::optional<bool>(false));
    QTest::mouseClick(&w.dlg.playButton(), Qt::LeftButton);  // Stop
    QTRY_VERIFY_WITH_TIMEOUT(!w.dlg.workerRunning() && !w.dlg.cableOpen(), kWait);
    QVERIFY(w.dlg.infoField().toPlainText().contains(QStringLiteral("One")));
    QCOMPARE(receivedTitle(w.guard), QStringLiteral("One"));
}

// A plain file, and a plain file dropped after an archive: no Tracks item.
void TracksTest::withoutAnArchiveThereIsNoTracksItem() {
    Window w;
    const QString plain = w.cwd.write(QStringLiteral("plain.spc"), taggedSpc("Plain", 1));
    const QString archive = w.writeArchive(SetFormat::Rar);
    const QString tracks = QString::fromLatin1(kTracksMenuText);
    for (const QString& file : {plain, archive, plain}) {
        dropFiles(w.dlg, {file});
        const MenuSeen seen = openMenu(w.dlg);
        QVERIFY(!seen.items.isEmpty());
        QCOMPARE(seen.items.contains(tracks), file == archive);
        QCOMPARE(w.dlg.pathField().text(), file == archive ? archive + QStringLiteral(": a.spc") : plain);
    }
}

QTEST_MAIN(TracksTest)
#include "tracks_test.moc"

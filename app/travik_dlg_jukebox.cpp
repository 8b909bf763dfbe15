// The main window's side of the jukebox: staging and uploading the set's
// tracks, the played time on the bar, and the Next and Previous keys.
#include "travik_dlg.h"

#include <QKeySequence>
#include <QShortcut>

#include <algorithm>

void CTravikDlg::buildJukeboxKeys() {
    // Alt, not Ctrl: the text fields take Ctrl+Left and Ctrl+Right for word moves.
    const auto bind = [this](QKeySequence keys, void (WindowJukebox::*move)()) {
        auto* shortcut = new QShortcut(keys, this);  // owned by the window
        connect(shortcut, &QShortcut::activated, &m_jukebox, move);
    };
    bind(QKeySequence(Qt::ALT | Qt::Key_Right), &WindowJukebox::next);
    bind(QKeySequence(Qt::Key_MediaNext), &WindowJukebox::next);
    bind(QKeySequence(Qt::ALT | Qt::Key_Left), &WindowJukebox::previous);
    bind(QKeySequence(Qt::Key_MediaPrevious), &WindowJukebox::previous);
    connect(&m_jukeboxMenu, &JukeboxMenu::next, &m_jukebox, &WindowJukebox::next);
    connect(&m_jukeboxMenu, &JukeboxMenu::previous, &m_jukebox, &WindowJukebox::previous);
}

// The set of what Play has just started: the staged archive's tracks from
// the staged one on, as read at the drop, while the field shows the archive;
// otherwise the set of the path Play opened.
void CTravikDlg::beginJukebox() {
    const std::shared_ptr<const ArchiveContents> archive = m_tracksMenu.archive();
    if (!archive || m_filename.text() != m_droppedPathShown) {
        m_jukebox.begin(playPath());
        return;
    }
    std::vector<Track> tracks = archiveTracks(m_droppedPath, *archive);
    const auto staged = std::find_if(tracks.begin(), tracks.end(),
                                     [this](const Track& track) { return track.bytes == m_memberBytes; });
    const auto start = staged == tracks.end() ? 0 : static_cast<std::size_t>(staged - tracks.begin());
    m_jukebox.begin(std::move(tracks), start);
}

// A member comes from the bytes read with its archive; the dropped archive's
// members keep its Tracks menu, with the member checked.
bool CTravikDlg::stageTrack(const Track& track, const std::string& note) {
    DropResult result;
    if (track.bytes) {
        result = stageSpcMember(ArchiveMember{track.member, track.bytes}, m_spc, m_rom);
        if (track.path != m_droppedPath)
            m_tracksMenu.setArchive(nullptr, 0);
        m_tracksMenu.setTrack(m_tracksMenu.trackOf(track.bytes));
        showStaged(track.path, result);
    } else {
        result = stagePath(track.path);
    }
    if (!note.empty())
        showInfo(note + "\r\n" + result.infoText);
    return result.outcome == DropOutcome::SpcStaged;
}

bool CTravikDlg::uploadStaged() {
    return startTransfer();
}

void CTravikDlg::showPlayed(int percent) {
    m_play.setText(QStringLiteral("Stop"));  // Stop ends the set
    m_progress.setValue(percent);
}

void CTravikDlg::showNote(const std::string& text) {
    showInfo(text);
}

void CTravikDlg::jukeboxEnded() {
    if (m_bTransfer || m_workerRunning)
        return;  // the upload's own end puts Play back
    m_play.setText(QStringLiteral("Play"));
    m_progress.setValue(0);
}

// What the latest worker's message says of its upload.
UploadOutcome CTravikDlg::lastWorkerOutcome() const {
    if (m_workerMessage.empty())
        return UploadOutcome::Done;
    if (m_workerMessage == kFileDontOpenText)
        return UploadOutcome::FileDontOpen;
    return UploadOutcome::WriteErr;
}

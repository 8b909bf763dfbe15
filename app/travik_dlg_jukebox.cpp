// The main window's side of the jukebox: staging and uploading the set's
// tracks, the played time on the bar, and the Next and Previous keys.
#include "travik_dlg.h"

#include <QKeySequence>
#include <QShortcut>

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

bool CTravikDlg::stageTrack(const std::string& path, const std::string& note) {
    const DropResult result = stagePath(path);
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

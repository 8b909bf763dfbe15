#pragma once
// The tool's one window. It owns every piece of state of a running tool: the
// staged SPC file or ROM image, the cable, the transfer flag and the worker.
//
// Threads: the UI thread runs every handler; each Play starts one worker
// thread that runs one upload against this window as its UploadHost. The
// worker's calls into the window (progress, the path text, message boxes)
// are blocking calls into the UI thread, so the UI thread never waits for
// the worker without serving them.

#include "cable_menu.h"
#include "chain_menu.h"
#include "dialog_controls.h"
#include "jukebox_menu.h"
#include "tracks_menu.h"
#include "window_jukebox.h"
#include "window_media.h"
#include "spc_file.h"
#include "staging.h"
#include "upload.h"

#include <QBasicTimer>
#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class CaptureCableBackend;
class QMessageBox;
class QMimeData;

class CTravikDlg : public QDialog, private UploadHost, private JukeboxWindow {
    Q_OBJECT
public:
    explicit CTravikDlg(QWidget* parent = nullptr);
    ~CTravikDlg() override;

    // Handlers, under the names of their window messages.
    bool OnInitDialog();
    void OnDropFiles(const QMimeData& drop);
    void OnPlay();
    void OnTimer(int nIDEvent);
    void OnDestroy();
    void OnSysCommand(unsigned nID);
    void OpenDevice();

    // Stages the file named by `path` (bytes, as the command line gives
    // them; relative to the current directory) exactly as if it had been
    // dropped ("Open with").
    void DropPath(const std::string& path);
    // The --capture of the cable in use (null: none): its trouble is what a
    // failed open shows, and Play never captures over the file it uploads.
    void setCapture(std::shared_ptr<CaptureCableBackend> capture) { m_capture = std::move(capture); }

    // The "Fast upload" item: payload in the packed wire form from the next
    // Play on. `remember` stores the choice for the next start.
    void setFastUpload(bool on, bool remember = false);
    bool fastUpload() const { return m_fastUpload.load(); }
    // The "Cable" submenu: which cable the probe and Play open.
    CableMenu& cableMenu() { return m_cables; }
    ChainMenu& chainMenu() { return m_chainMenu; }
    // "Play the whole set" and the jukebox it drives.
    JukeboxMenu& jukeboxMenu() { return m_jukeboxMenu; }
    WindowJukebox& jukebox() { return m_jukebox; }
    // "Tracks": the staged archive's SPC files.
    TracksMenu& tracksMenu() { return m_tracksMenu; }
    // What the desktop's media controls see and ask; mediaChanged() says
    // when it has changed.
    MprisHost& mediaHost() { return m_media; }
    const SpcFile& stagedSpc() const { return m_spc; }

    void done(int result) override;
    void setVisible(bool visible) override;

    // Read-only views for tests and the screenshot.
    const QLineEdit& pathField() const { return m_filename; }
    QLineEdit& pathField() { return m_filename; }
    const QPlainTextEdit& infoField() const { return m_info; }
    const QLabel& promptLabel() const { return m_prompt; }
    QPushButton& playButton() { return m_play; }
    QPushButton& closeButton() { return m_close; }
    const QProgressBar& progressBar() const { return m_progress; }
    bool spcOnly() const { return m_bSpcOnly; }
    bool transferFlagSet() const { return m_bTransfer.load(); }
    bool workerRunning() const { return m_workerRunning; }
    bool cableOpen() const { return m_hDevice != nullptr; }
    bool spcStaged() const { return m_spc.loaded != 0; }
    const RomImage& stagedRom() const { return m_rom; }
    // How many workers have been started, for checks of the one-worker rule.
    int workersStarted() const { return m_workersStarted; }

signals:
    // The window is on screen for the first time (after the cable probe).
    void shown();
    // The worker of the latest Play has returned and been joined.
    void workerFinished();
    // Playing, stopped or another track: the one hook for the media controls.
    void mediaChanged();

private slots:
    // Queued from the worker thread.
    void runWorkerCall();
    void onWorkerReturned();

protected:
    int OnCreate();
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // UploadHost, called on the worker thread.
    std::atomic<bool>& transferFlag() override { return m_bTransfer; }
    FT_HANDLE cable() override { return m_hDevice.get(); }
    std::span<const std::uint8_t> romData() override { return m_rom.data; }
    std::int32_t romSize() override { return m_rom.size; }
    std::string pathText() override;
    void setProgress(int position) override;
    void showMessage(const std::string& text) override;
    WireForm wireForm() override { return m_fastUpload ? WireForm::Packed : WireForm::Plain; }
    std::optional<std::vector<std::uint8_t>> spcImage() override;

    // JukeboxWindow, on the UI thread.
    bool stageTrack(const Track& track, const std::string& note) override;
    bool uploadStaged() override;
    void showPlayed(int percent) override;
    void showNote(const std::string& text) override;
    void jukeboxEnded() override;
    void jukeboxChanged() override { emit mediaChanged(); }
    void buildJukeboxKeys();
    void beginJukebox();
    UploadOutcome lastWorkerOutcome() const;

    void buildControls();
    bool startTransfer();
    std::string playPath() const;
    void callInUi(const std::function<void()>& call);
    void startWorker(bool spc);
    void waitForWorker();
    bool transferRunning() const { return m_bTransfer || m_workerRunning || m_jukebox.running(); }
    void answerDrag(QDropEvent& event) const;
    DropResult stagePath(const std::string& path);
    void chooseTrack(int track);
    void showStaged(std::string path, const DropResult& result);
    void setBusyCursor(bool busy);
    bool staged() const { return m_rom.size != 0 || m_spc.loaded != 0; }
    void showInfo(const std::string& text);
    bool captureWouldOverwriteInput();
    void showReadyBox(const QString& text, const QString& detail);

    // The dialog's state.
    SpcFile m_spc;
    RomImage m_rom;  // m_romData / m_romSize: the staged ROM image and its size
    // The staged archive member's bytes (UI thread only); null for a plain file.
    std::shared_ptr<const std::vector<std::uint8_t>> m_memberBytes;
    CableHandle m_hDevice;
    std::shared_ptr<CaptureCableBackend> m_capture;
    std::atomic<bool> m_bTransfer{false};
    std::thread m_pWorker;
    bool m_bSpcOnly = true;
    std::atomic<bool> m_fastUpload{false};  // the worker reads it as it starts
    CableMenu m_cables;
    ChainMenu m_chainMenu;
    JukeboxMenu m_jukeboxMenu;
    TracksMenu m_tracksMenu;
    SteadyJukeboxClock m_clock;
    WindowJukebox m_jukebox{*this, m_clock};
    WindowMedia m_media{*this};
    std::string m_workerMessage;  // the latest worker's first message; UI thread
    QIcon m_hIcon;

    // The controls of the main dialog, in tab order.
    DialogButton m_close;
    QLabel m_prompt;
    QLineEdit m_filename;
    InfoField m_info;
    DialogButton m_play;
    QProgressBar m_progress;

    // The dropped path as bytes, and the field's text for it: while the field
    // shows that text, Play opens these bytes (the text may have lost some).
    std::string m_droppedPath;
    QString m_droppedPathShown;

    QBasicTimer m_pollTimer;
    // UI-thread bookkeeping of the worker: a transfer counts as running until
    // the worker has returned, whatever the flag says.
    bool m_workerRunning = false;
    int m_workersStarted = 0;
    bool m_initialised = false;
    bool m_destroyed = false;
    bool m_closing = false;
    bool m_busyCursor = false;  // shown from Stop until a Play click works again
    int m_workerCallDepth = 0;           // inside a blocking call from the worker
    std::optional<int> m_deferredClose;  // close asked for inside such a call
    QPointer<QMessageBox> m_workerBox;   // the worker's open message box

    // The one blocking call from the worker that waits for the UI thread.
    std::mutex m_callMutex;
    std::condition_variable m_callDoneSignal;
    const std::function<void()>* m_pendingCall = nullptr;  // guarded by m_callMutex
    bool m_callDone = false;                                 // guarded by m_callMutex
};

// The main window: construction, start-up, drops and the system menu.
#include "travik_dlg.h"

#include "about_dlg.h"
#include "app_icon.h"
#include "capture_cable.h"
#include "dialog_units.h"
#include "resource_ids.h"
#include "sjis_text.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QSettings>
#include <QUrl>

#include <filesystem>
#include <system_error>

namespace {

const QString kAboutMenuText = QStringLiteral("Travik のﾊﾞｰｼﾞｮﾝ情報(&A)...");
const QString kCloseMenuText = QStringLiteral("閉じる(&C)");
const QString kFastUploadMenuText = QStringLiteral("Fast upload");
const QString kFastUploadKey = QStringLiteral("fastUpload");

// The user's settings file (~/.config/Travik/travik.conf).
QSettings userSettings() {
    return QSettings(QStringLiteral("Travik"), QStringLiteral("travik"));
}

// The local path of a file URL as bytes, percent-decoded from the URL itself:
// QUrl::toLocalFile goes through UTF-8 text and replaces the bytes of a name
// that is not UTF-8. Empty for anything that names no local file, including a
// path with a NUL byte, which no file name can hold.
std::string localPathBytes(const QUrl& url) {
    if (!url.isLocalFile())
        return {};
    std::string path =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
    const QString host = url.host();
    if (!host.isEmpty() && host != QLatin1String("localhost"))
        path = QFile::encodeName(QStringLiteral("//") + host).toStdString() + path;
    if (path.find('\0') != std::string::npos)
        return {};
    return path;
}

// The first file of a drop, or an empty string when the first item dropped
// is no local file; the rest of the drop is ignored either way.
std::string firstDroppedFile(const QMimeData& drop) {
    return localPathBytes(drop.urls().value(0));
}

// `path` made absolute against the current directory, byte for byte; "."
// steps and doubled slashes go, ".." stays (it may lead through a link).
std::string absolutePathBytes(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return path;
    std::filesystem::path cleaned;
    for (const std::filesystem::path& part : absolute) {
        if (part != ".")
            cleaned /= part;
    }
    if (absolute.native().ends_with('/') && !cleaned.native().ends_with('/'))
        cleaned += "/";
    return cleaned.native();
}

}  // namespace

CTravikDlg::CTravikDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_cables(listCables),
      m_hIcon(appIcon()),
      m_close(this),
      m_prompt(this),
      m_filename(this),
      m_info(this),
      m_play(this),
      m_progress(this) {
    m_fastUpload = userSettings().value(kFastUploadKey, false).toBool();
    connect(&m_cables, &CableMenu::captureChanged, this, [this](auto capture) { setCapture(std::move(capture)); });
    connect(&m_chainMenu, &ChainMenu::changed, this, [this] { m_cables.setChain(m_chainMenu.chain()); });
    connect(&m_tracksMenu, &TracksMenu::chosen, this, &CTravikDlg::chooseTrack);
    buildJukeboxKeys();
    buildControls();
    OnCreate();
}

// The controls of the main template, at their dialog-unit places.
void CTravikDlg::buildControls() {
    setFont(dialogFont());
    setWindowTitle(QStringLiteral("Velmora"));
    const DialogBaseUnits base = dialogBaseUnits(font());
    setFixedSize(mapDialogRect(QRect(0, 0, 142, 151), base).size());

    m_close.setText(QStringLiteral("Close"));
    m_close.setGeometry(mapDialogRect(QRect(102, 131, 35, 14), base));
    connect(&m_close, &QPushButton::clicked, this, &QDialog::reject);

    m_prompt.setText(QStringLiteral("Please drag and drop a ROM or SPC file."));
    m_prompt.setTextFormat(Qt::PlainText);
    m_prompt.setGeometry(mapDialogRect(QRect(2, 5, 135, 8), base));

    // Right-aligned and scrolled to its end, so a long path shows its file name.
    m_filename.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_filename.setGeometry(mapDialogRect(QRect(2, 16, 135, 12), base));
    // Without a default push button Enter in the path field ends the dialog.
    connect(&m_filename, &QLineEdit::returnPressed, this, &QDialog::accept);

    m_info.setLineWrapMode(QPlainTextEdit::NoWrap);
    m_info.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_info.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_info.setTabChangesFocus(true);
    m_info.setGeometry(mapDialogRect(QRect(2, 31, 135, 95), base));

    m_play.setText(QStringLiteral("Send"));
    m_play.setGeometry(mapDialogRect(QRect(2, 131, 41, 14), base));
    connect(&m_play, &QPushButton::clicked, this, &CTravikDlg::OnPlay);

    m_progress.setRange(0, 100);
    m_progress.setValue(0);
    m_progress.setTextVisible(false);
    m_progress.setGeometry(mapDialogRect(QRect(45, 130, 54, 15), base));

    // The prompt takes no focus; the rest tab in template order.
    setTabOrder(&m_close, &m_filename);
    setTabOrder(&m_filename, &m_info);
    setTabOrder(&m_info, &m_play);
}

// Window creation: the whole window takes file drops. The edit fields would
// take a dropped file as text; they leave it to the window.
int CTravikDlg::OnCreate() {
    setAcceptDrops(true);
    for (QWidget* child : {static_cast<QWidget*>(&m_filename), static_cast<QWidget*>(&m_info),
                           m_info.viewport()})
        child->setAcceptDrops(false);
    return 0;
}

// The dialog runs OnInitDialog as it is first shown, so that the probe's
// message box comes before the window.
void CTravikDlg::setVisible(bool visible) {
    const bool first = visible && !m_initialised;
    if (first) {
        m_initialised = true;
        OnInitDialog();
    }
    QDialog::setVisible(visible);
    if (first)
        emit shown();
}

bool CTravikDlg::OnInitDialog() {
    setWindowIcon(m_hIcon);
    m_rom.clear();
    m_play.setText(QStringLiteral("Play"));
    m_play.setEnabled(false);
    m_bTransfer = false;
    m_hDevice.reset();

    // The probe only tells the user whether the cable is there, and which one
    // was taken when several fit.
    OpenDevice();
    if (m_hDevice && !lastOpenNotice().empty())
        showInfo(lastOpenNotice());
    m_hDevice.reset();

    m_bSpcOnly = spcOnlyVariant();
    if (m_bSpcOnly) {
        setWindowTitle(QStringLiteral("Quillet"));
        m_prompt.setText(QStringLiteral("Please drag and drop a SPC file."));
    }
    m_close.setFocus(Qt::OtherFocusReason);
    return true;
}

void CTravikDlg::OpenDevice() {
    FT_HANDLE handle = nullptr;
    if (FT_OpenEx(kCableDescription, FT_OPEN_BY_DESCRIPTION, &handle) == FT_OK && handle) {
        m_hDevice.reset(handle);
        return;
    }
    m_hDevice.reset();
    // A capture file that cannot be made stops the open before the cable is
    // tried: say that, not that the board is missing.
    const std::string captureError = m_capture ? m_capture->captureError() : std::string();
    if (!captureError.empty()) {
        showReadyBox(QString::fromStdString(captureError), {});
        return;
    }
    showReadyBox(QString::fromLatin1(kNotConnectedText), QString::fromStdString(lastOpenFailureDetail()));
}

void CTravikDlg::showReadyBox(const QString& text, const QString& detail) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Ready"), text, QMessageBox::Ok,
                    isVisible() ? this : nullptr);  // at start-up the window is not up yet
    if (!detail.isEmpty())
        box.setInformativeText(detail);
    box.exec();
}

// A file dropped here is read, never taken away: the window accepts a copy
// only, whatever the source proposes, so that no source deletes a file after
// a reported move. The answer goes out already while the drag hovers, which
// is what the source shows and acts on; during a transfer the window takes
// no drop at all.
void CTravikDlg::answerDrag(QDropEvent& event) const {
    if (transferRunning() || !(event.possibleActions() & Qt::CopyAction) ||
        firstDroppedFile(*event.mimeData()).empty()) {
        event.ignore();
        return;
    }
    event.setDropAction(Qt::CopyAction);
    event.accept();
}

// Capturing empties the capture file as the cable opens, before the worker
// reads the file in the path field.
bool CTravikDlg::captureWouldOverwriteInput() {
    if (!m_capture)
        return false;
    const std::string input = playPath();
    if (!captureWouldOverwrite(m_capture->capturePath(), input))
        return false;
    showReadyBox(QString::fromStdString(captureIsInputText(m_capture->capturePath(), input)), {});
    return true;
}

// The file the worker will read: the dropped bytes while the field shows
// them, else the field's text.
std::string CTravikDlg::playPath() const {
    const QString text = m_filename.text();
    return text == m_droppedPathShown ? m_droppedPath : QFile::encodeName(text).toStdString();
}

void CTravikDlg::dragEnterEvent(QDragEnterEvent* event) {
    answerDrag(*event);
}

void CTravikDlg::dragMoveEvent(QDragMoveEvent* event) {
    answerDrag(*event);
}

void CTravikDlg::dropEvent(QDropEvent* event) {
    answerDrag(*event);
    if (event->isAccepted())
        OnDropFiles(*event->mimeData());
}

void CTravikDlg::DropPath(const std::string& path) {
    if (!transferRunning() && !path.empty())
        stagePath(absolutePathBytes(path));
}

// One drop: the first file counts.
void CTravikDlg::OnDropFiles(const QMimeData& drop) {
    // The worker reads the staged data until it has returned.
    if (transferRunning())
        return;
    const std::string path = firstDroppedFile(drop);
    if (!path.empty())
        stagePath(path);
}

// The file replaces whatever was staged; an SPC file is tried first, then an
// archive's first SPC file, then (full variant only) the file as a ROM image.
DropResult CTravikDlg::stagePath(const std::string& path) {
    const DropResult result = stageDroppedFile(path, m_bSpcOnly, m_spc, m_rom);
    // The archive is kept as read, so that another track is staged without
    // reading it again.
    m_tracksMenu.setArchive(result.archive, result.outcome == DropOutcome::SpcStaged ? 1 : 0);
    showStaged(path, result);
    return result;
}

// Another track of the staged archive, from the bytes read at the drop.
void CTravikDlg::chooseTrack(int track) {
    const std::shared_ptr<const ArchiveContents> archive = m_tracksMenu.archive();
    if (transferRunning() || !archive)
        return;
    const DropResult result = stageArchiveMember(*archive, track, m_spc, m_rom);
    m_tracksMenu.setTrack(result.staged() ? track : 0);
    showStaged(m_droppedPath, result);
}

// The path field shows `path` (an archive with the staged member's name),
// the information field what was staged. While the field keeps that text,
// Play sends what was staged from `path`.
void CTravikDlg::showStaged(std::string path, const DropResult& result) {
    // The field shows a readable form; the bytes stay for Play.
    const QString shown = QFile::decodeName(QByteArray::fromStdString(path));
    m_filename.setText(result.member.empty() ? shown : memberPathText(shown, result.member));
    m_droppedPath = std::move(path);
    m_droppedPathShown = m_filename.text();
    m_progress.setValue(0);
    m_memberBytes = result.memberBytes;
    if (result.staged()) {
        m_play.setText(QStringLiteral("Play"));
        m_play.setEnabled(true);
    }
    if (!result.infoText.empty())
        showInfo(result.infoText);
    emit mediaChanged();
}

void CTravikDlg::showInfo(const std::string& text) {
    // The edit control shows CR LF as line breaks; the tag bytes are Shift_JIS.
    m_info.setPlainText(decodeShiftJis(text));
}

// Linux has no system menu of the window's own; the context menu of the
// window's background stands in for it.
void CTravikDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* fast = menu.addAction(kFastUploadMenuText);
    fast->setCheckable(true);
    fast->setChecked(fastUpload());
    connect(fast, &QAction::toggled, this, [this](bool on) { setFastUpload(on, true); });
    const QAction* checkBoard = m_chainMenu.addTo(menu);
    const QAction* jukebox = m_jukeboxMenu.addTo(menu, m_jukebox.canGoNext(), m_jukebox.canGoPrevious());
    m_tracksMenu.addTo(menu, !transferRunning());
    m_cables.addTo(menu);
    menu.addSeparator();
    menu.addAction(kCloseMenuText)->setData(SC_CLOSE);
    menu.addSeparator();
    menu.addAction(kAboutMenuText)->setData(IDM_ABOUTBOX);
    if (const QAction* chosen = menu.exec(event->globalPos()); chosen && chosen != fast && chosen != checkBoard && chosen != jukebox &&
                                                             menu.actions().contains(chosen))
        OnSysCommand(chosen->data().toUInt());
}

void CTravikDlg::setFastUpload(bool on, bool remember) {
    m_fastUpload = on;
    if (remember)
        userSettings().setValue(kFastUploadKey, on);
}

void CTravikDlg::OnSysCommand(unsigned nID) {
    switch (nID & kSysCommandMask) {
    case IDM_ABOUTBOX: {
        CAboutDlg about(this);
        about.exec();
        break;
    }
    case SC_CLOSE:
        close();
        break;
    default:
        break;
    }
}

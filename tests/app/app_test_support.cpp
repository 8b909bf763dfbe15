/*
 * Helpers for tests that drive the dialog: a scratch directory for test files, a guard that
 * installs a simulated cable backend for its lifetime, a recorder of uploaded titles, builders of
 * SPC file bytes, synthetic drag and drop sent to a widget's window, and a watcher that answers
 * modal message boxes. The guard must exist before Uploads, which reads the guard's simulator each
 * time the dialog's worker finishes.
 */
#include "app_test_support.h"

#include "travik_dlg.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <QWindow>

#include <stdexcept>

ScratchCwd::ScratchCwd(bool withIni) {
    // withIni puts an empty Travik.ini in the directory.
    if (withIni)
        write(QStringLiteral("Travik.ini"), {});
}

ScratchCwd::~ScratchCwd() = default;

QString ScratchCwd::file(const QString& name) const {
    return QString::fromStdString(m_dir.file(name.toStdString()));
}

QString ScratchCwd::write(const QString& name, const Bytes& bytes) const {
    return QString::fromStdString(m_dir.write(name.toStdString(), bytes));
}

// Passes the name's bytes as they are, with no QString conversion.
std::string ScratchCwd::writeBytesName(const std::string& name, const Bytes& bytes) const {
    return m_dir.write(name, bytes);
}

CableGuard::CableGuard(const std::string& option, const std::string& capture) {
    std::string error;
    auto choice = chooseCable(option, capture, error);
    // Only a valid choice with a simulator is accepted; anything else throws.
    if (!choice || !choice->sim)
        throw std::runtime_error("bad cable option: " + error);
    m_choice = *choice;
    selectCableBackend(m_choice.backend);
}

CableGuard::~CableGuard() {
    // Clears the backend outright rather than restoring an earlier one.
    selectCableBackend(nullptr);
}

Uploads::Uploads(CTravikDlg& dlg, const CableGuard& guard) {
    // The lambda holds this and guard by reference, so both must outlive the dialog's connection;
    // a payload over 0x4E bytes is read as a title from 0x2E, where spcFileBytes writes it, up to
    // the first zero byte.
    QObject::connect(&dlg, &CTravikDlg::workerFinished, &dlg, [this, &guard] {
        const Bytes payload = guard.sim().lastPayload();
        titles.push_back(payload.size() > 0x4E
                             ? QString::fromLatin1(reinterpret_cast<const char*>(payload.data() + 0x2E))
                             : QStringLiteral("(short)"));
    });
}

Bytes spcFileBytes(const std::string& game, const std::string& title, std::uint8_t tagType) {
    Bytes bytes(0x10200, 0);
    const std::string signature = "SNES-SPC700 Sound File Data v0.30";
    std::copy(signature.begin(), signature.end(), bytes.begin());
    bytes[0x21] = 26;
    bytes[0x22] = 26;
    bytes[0x23] = tagType;
    bytes[0x24] = 30;
    // A title under 32 bytes leaves a zero before the game field at 0x4E, which ends the title
    // when Uploads reads it.
    std::copy(title.begin(), title.end(), bytes.begin() + 0x2E);
    std::copy(game.begin(), game.end(), bytes.begin() + 0x4E);
    bytes[0xD2] = '1';  // text layout
    // RAM and DSP bytes that differ, so a shifted payload shows.
    const Bytes body = patternBytes(0x10080, 7);
    // The 0x10080-byte body runs from 0x100 to 0x10180, inside the 0x10200-byte file.
    std::copy(body.begin(), body.end(), bytes.begin() + 0x100);
    return bytes;
}

Bytes taggedSpc(const std::string& title, int seconds) {
    Bytes bytes = spcFileBytes("Set Game", title);
    const std::string text = std::to_string(seconds);
    // The seconds go in as decimal text at 0xA9, e.g. 90 writes the characters 9 and 0.
    std::copy(text.begin(), text.end(), bytes.begin() + 0xA9);
    return bytes;
}

void dropFiles(QWidget& target, const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    dropUrls(target, urls);
}

QUrl fileUrl(const std::string& pathBytes) {
    return QUrl::fromEncoded("file://" + QByteArray::fromStdString(pathBytes).toPercentEncoding("/"));
}

void dropUrls(QWidget& target, const QList<QUrl>& urls) {
    dragAndDrop(target, urls, Qt::CopyAction, Qt::NoModifier);
}

DragAnswers dragAndDrop(QWidget& target, const QList<QUrl>& urls, Qt::DropActions actions,
                        Qt::KeyboardModifiers modifiers,
                        const std::function<void()>& betweenEnterAndMove) {
    QMimeData data;
    data.setUrls(urls);
    // File managers offer the paths as plain text too, which edit fields take.
    QStringList texts;
    for (const QUrl& url : urls)
        texts.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
    data.setText(texts.join('\n'));

    // A real drop reaches the top-level window handle at a window position;
    // the window finds the child under it and passes the drop up to the
    // nearest widget that accepts drops. Enter, move, drop, as the platform
    // sends them: the move starts out with the answer to the enter.
    QWindow* window = target.window()->windowHandle();
    if (!window)
        throw std::logic_error("dragAndDrop: the window is not shown");
    // The target's centre, in coordinates of its top-level window.
    const QPoint at = target.mapTo(target.window(), target.rect().center());
    DragAnswers answers;
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(window, &enter);
    answers.enter = {enter.isAccepted(), enter.dropAction()};
    if (betweenEnterAndMove)
        betweenEnterAndMove();

    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, modifiers);
    if (answers.enter.accepted && answers.enter.action != Qt::IgnoreAction) {
        move.setDropAction(answers.enter.action);
        move.accept();
    } else {
        move.ignore();
    }
    QCoreApplication::sendEvent(window, &move);
    answers.move = {move.isAccepted(), move.dropAction()};
    if (!answers.move.accepted)
        return answers;  // the platform sends no drop to a target that refused

    QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, modifiers);
    // Starting out ignored, the drop reads as accepted only if a handler accepts it.
    drop.ignore();
    QCoreApplication::sendEvent(window, &drop);
    answers.drop = {drop.isAccepted(), drop.dropAction()};
    return answers;
}

MessageBoxWatcher::MessageBoxWatcher(const QWidget* window) : m_window(window) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    // Polls every 10 ms, which needs a running event loop.
    m_timer.start(10);
}

void MessageBoxWatcher::poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // m_last makes each box handled once, and a box not yet visible is left for a later poll.
    if (!box || box == m_last || !box->isVisible())
        return;
    m_last = box;
    m_seen.push_back({box->windowTitle(), box->text(), box->informativeText(),
                      m_window && m_window->isVisible()});
    // Without a handler every box is closed with Ok.
    if (m_handler)
        m_handler(*box);
    else
        box->done(QMessageBox::Ok);
}

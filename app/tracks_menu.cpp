#include "tracks_menu.h"

#include "menu_text.h"
#include "terminal_text.h"

#include <QActionGroup>
#include <QMenu>

#include <utility>

TracksMenu::TracksMenu(QObject* parent) : QObject(parent) {}

void TracksMenu::setArchive(std::shared_ptr<const ArchiveContents> archive, int track) {
    m_archive = std::move(archive);
    m_track = m_archive ? track : 0;
}

int TracksMenu::trackOf(const std::shared_ptr<const std::vector<std::uint8_t>>& bytes) const {
    if (!m_archive || !bytes)
        return 0;
    const auto& files = m_archive->spcFiles;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].bytes == bytes)
            return static_cast<int>(i + 1);
    }
    return 0;
}

void TracksMenu::addTo(QMenu& menu, bool enabled) {
    if (!m_archive || m_archive->spcFiles.empty())
        return;
    QMenu* tracks = menu.addMenu(QString::fromLatin1(kTracksMenuText));
    tracks->menuAction()->setEnabled(enabled);
    auto* group = new QActionGroup(tracks);  // owned by the submenu
    group->setExclusive(true);
    int number = 0;
    for (const ArchiveMember& member : m_archive->spcFiles) {
        ++number;
        QAction* item = tracks->addAction(menuItemText(member.name));
        item->setCheckable(true);
        item->setChecked(number == m_track);
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, number] { emit chosen(number); });
    }
}

QString memberPathText(const QString& archiveShown, const std::string& member) {
    return archiveShown + QStringLiteral(": ") + QString::fromStdString(escapeControls(member));
}

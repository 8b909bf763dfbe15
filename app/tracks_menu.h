#pragma once
// The window's "Tracks" submenu: present only while an archive is staged, it
// lists the archive's SPC files in its order (name order) with the staged one
// checked. Choosing one asks the window to stage that track from the archive
// as read at the drop.

#include "archive_reader.h"

#include <QObject>
#include <QString>

#include <memory>
#include <string>

class QMenu;

class TracksMenu : public QObject {
    Q_OBJECT
public:
    explicit TracksMenu(QObject* parent = nullptr);

    // The staged archive (null: a plain file or nothing) and its staged track,
    // from 1.
    void setArchive(std::shared_ptr<const ArchiveContents> archive, int track);
    void setTrack(int track) { m_track = track; }
    const std::shared_ptr<const ArchiveContents>& archive() const { return m_archive; }
    int track() const { return m_track; }
    // The track (from 1) whose bytes are `bytes`, or 0 when none is.
    int trackOf(const std::shared_ptr<const std::vector<std::uint8_t>>& bytes) const;

    // Adds the submenu when an archive with SPC files is staged; `enabled`
    // false shows it greyed (nothing can be staged during a transfer).
    void addTo(QMenu& menu, bool enabled);

signals:
    void chosen(int track);

private:
    std::shared_ptr<const ArchiveContents> m_archive;
    int m_track = 0;
};

inline constexpr char kTracksMenuText[] = "Tracks";

// The path field's text for a staged member: the archive as shown, then the
// member's name with control characters escaped ("…/set.rsn: 03 Boss.spc").
QString memberPathText(const QString& archiveShown, const std::string& member);

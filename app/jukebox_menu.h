#pragma once
// The window's "Play the whole set" item and its Next and Previous items:
// when checked, Play goes on through the set of the staged file, one track
// after another. Remembered for the next start; --jukebox turns it on for
// one run.

#include <QObject>

class QAction;
class QMenu;

class JukeboxMenu : public QObject {
    Q_OBJECT
public:
    explicit JukeboxMenu(QObject* parent = nullptr);

    // --jukebox: on for this run, whatever is remembered.
    void setCommandLine(bool on) { m_commandLine = on; }
    bool enabled() const { return m_commandLine || m_remembered; }
    // Takes `on` from the next Play on and remembers it.
    void setRemembered(bool on);

    // Adds the checkable item, then Next and Previous (enabled as given).
    // Returns the checkable item.
    QAction* addTo(QMenu& menu, bool canNext, bool canPrevious);

signals:
    void next();
    void previous();

private:
    bool m_commandLine = false;
    bool m_remembered = false;
};

inline constexpr char kJukeboxMenuText[] = "Play the whole set";
inline constexpr char kNextMenuText[] = "Next track\tAlt+Right";
inline constexpr char kPreviousMenuText[] = "Previous track\tAlt+Left";

#pragma once
// The window's "Check the board before Play" item: when checked, every open
// reads the JTAG chain first (--chain auto), so a board that is off or not
// on the cable shows as "FPGA board is not connected." with the reason, and
// Play streams past any other devices on the chain. Remembered for the next
// start; --chain on the command line wins for one run.

#include "chain_option.h"

#include <QObject>

#include <optional>

class QAction;
class QMenu;

class ChainMenu : public QObject {
    Q_OBJECT
public:
    explicit ChainMenu(QObject* parent = nullptr);

    void setCommandLine(std::optional<ChainOption> chain) { m_commandLine = std::move(chain); }
    // What the cable is opened with: the command line's, else auto when
    // checked, else none (the cable kind's default).
    std::optional<ChainOption> chain() const;

    bool checkBoard() const { return m_checkBoard; }
    // Takes `on` from the next Play on and remembers it.
    void setCheckBoard(bool on);

    // Adds the checkable item to `menu` and returns it.
    QAction* addTo(QMenu& menu);

signals:
    void changed();

private:
    std::optional<ChainOption> m_commandLine;
    bool m_checkBoard = false;
};

inline constexpr char kCheckBoardMenuText[] = "Check the board before Play";

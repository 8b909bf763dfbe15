#pragma once
// The window's "Cable" submenu: "first found" (the --cable value auto) and
// one item per cable plugged in, checkable and exclusive. The choice picks
// the backend that the start-up probe and every later Play open, and is
// remembered for the next start; --cable on the command line is used for one
// run without touching what is remembered.

#include "cable_catalog.h"
#include "cable_choice.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CaptureCableBackend;
class QMenu;

// listCables' shape, so that tests can hand in listings of their own.
using CableLister = std::function<std::vector<CableListing>(const std::string& cableOption, std::string& failureDetail)>;

// "FT2232H, Dual RS232-HS, serial FT1234": kind, product and serial, control
// characters escaped and '&' kept from becoming a mnemonic.
QString cableItemText(const CableListing& cable);

class CableMenu : public QObject {
    Q_OBJECT
public:
    explicit CableMenu(CableLister lister, QObject* parent = nullptr);

    void setLister(CableLister lister) { m_lister = std::move(lister); }

    // Selects the backend for this run: `commandLine` when given (not
    // remembered), else the remembered choice, else auto. `capturePath` is
    // the --capture file, kept for every later choice. Null with `error` set
    // when the value is malformed.
    std::optional<CableChoice> start(const std::optional<QString>& commandLine, const std::string& capturePath,
                                     std::string& error);

    // Adds the submenu, listed afresh, to `menu`.
    void addTo(QMenu& menu);

    // Uses `value` from the next Play on and remembers it.
    bool choose(const QString& value);

    // The --chain choice every later open uses; re-applies the cable in use.
    void setChain(std::optional<ChainOption> chain);

    const QString& cableInUse() const { return m_inUse; }
    const CableChoice& choiceInUse() const { return m_choice; }

signals:
    // Another cable was chosen; its capture (null: none) replaces the old one.
    void captureChanged(std::shared_ptr<CaptureCableBackend> capture);

private:
    bool use(const QString& value, std::string& error);

    CableLister m_lister;
    QString m_inUse;
    std::string m_capturePath;
    CableChoice m_choice;
    std::optional<ChainOption> m_chain;
};

// The cable remembered from an earlier run ("auto" when none).
QString rememberedCable();

#include "cable_menu.h"

#include "menu_text.h"
#include "terminal_text.h"

#include <QActionGroup>
#include <QMenu>
#include <QSettings>

#include <cstdio>

namespace {

const QString kCableKey = QStringLiteral("cable");
const QString kAutoCable = QString::fromLatin1(kDefaultCable);

QSettings userSettings() { return QSettings(QStringLiteral("Travik"), QStringLiteral("travik")); }

}  // namespace

QString cableItemText(const CableListing& cable) {
    const std::string serial = cable.serial.empty() ? "no serial" : "serial " + cable.serial;
    return menuItemText(cable.kind + ", " + cable.product + ", " + serial);
}

QString rememberedCable() { return userSettings().value(kCableKey, kAutoCable).toString(); }

CableMenu::CableMenu(CableLister lister, QObject* parent) : QObject(parent), m_lister(std::move(lister)) {}

std::optional<CableChoice> CableMenu::start(const std::optional<QString>& commandLine, const std::string& capturePath,
                                            std::string& error) {
    m_capturePath = capturePath;
    if (commandLine)
        return use(*commandLine, error) ? std::optional(m_choice) : std::nullopt;
    if (use(rememberedCable(), error))
        return m_choice;
    // A stored value this build cannot read must not lock the window out.
    std::fprintf(stderr, "remembered cable ignored: %s\n", escapeControls(error).c_str());
    return use(kAutoCable, error) ? std::optional(m_choice) : std::nullopt;
}

bool CableMenu::use(const QString& value, std::string& error) {
    auto choice = chooseCable(value.toStdString(), m_capturePath, error, m_chain);
    if (!choice)
        return false;
    m_choice = std::move(*choice);
    m_inUse = value;
    selectCableBackend(m_choice.backend);
    return true;
}

void CableMenu::setChain(std::optional<ChainOption> chain) {
    m_chain = std::move(chain);
    std::string error;
    if (m_inUse.isEmpty() || !use(m_inUse, error))
        return;  // not started yet: start() applies it
    emit captureChanged(m_choice.capture);
}

bool CableMenu::choose(const QString& value) {
    std::string error;
    if (!use(value, error)) {
        std::fprintf(stderr, "cable %s: %s\n", escapeControls(value.toStdString()).c_str(),
                     escapeControls(error).c_str());
        return false;
    }
    userSettings().setValue(kCableKey, value);
    emit captureChanged(m_choice.capture);
    return true;
}

void CableMenu::addTo(QMenu& menu) {
    QMenu* cables = menu.addMenu(QStringLiteral("Cable"));
    auto* group = new QActionGroup(cables);  // owned by the submenu
    group->setExclusive(true);
    bool inUseListed = false;
    const auto add = [&](const QString& text, const QString& value) {
        QAction* item = cables->addAction(text);
        item->setCheckable(true);
        item->setData(value);
        item->setChecked(value == m_inUse);
        inUseListed = inUseListed || value == m_inUse;
        group->addAction(item);
    };
    add(QStringLiteral("first found"), kAutoCable);
    std::string detail;
    const std::vector<CableListing> listings = m_lister ? m_lister(m_inUse.toStdString(), detail) : std::vector<CableListing>{};
    for (const CableListing& cable : listings)
        add(cableItemText(cable), QString::fromStdString(cable.cableValue));
    // A cable chosen earlier that is not plugged in now, or one given on the
    // command line, still shows which one is in use.
    if (!inUseListed && !m_inUse.isEmpty())
        add(menuItemText(m_inUse.toStdString()), m_inUse);
    if (!detail.empty())
        cables->addAction(menuItemText("not all cables could be listed: " + detail))->setEnabled(false);
    connect(group, &QActionGroup::triggered, this, [this](QAction* item) { choose(item->data().toString()); });
}

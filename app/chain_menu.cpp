#include "chain_menu.h"

#include <QAction>
#include <QMenu>
#include <QSettings>

namespace {

const QString kCheckBoardKey = QStringLiteral("checkBoard");

QSettings userSettings() { return QSettings(QStringLiteral("Travik"), QStringLiteral("travik")); }

}  // namespace

ChainMenu::ChainMenu(QObject* parent) : QObject(parent), m_checkBoard(userSettings().value(kCheckBoardKey, false).toBool()) {}

std::optional<ChainOption> ChainMenu::chain() const {
    if (m_commandLine)
        return m_commandLine;
    if (m_checkBoard)
        return ChainOption{ChainOption::Mode::Auto, {}, {}};
    return std::nullopt;
}

void ChainMenu::setCheckBoard(bool on) {
    m_checkBoard = on;
    userSettings().setValue(kCheckBoardKey, on);
    emit changed();
}

QAction* ChainMenu::addTo(QMenu& menu) {
    QAction* item = menu.addAction(QString::fromLatin1(kCheckBoardMenuText));
    item->setCheckable(true);
    item->setChecked(m_checkBoard);
    connect(item, &QAction::toggled, this, [this](bool on) { setCheckBoard(on); });
    return item;
}

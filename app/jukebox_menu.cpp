#include "jukebox_menu.h"

#include <QAction>
#include <QMenu>
#include <QSettings>

namespace {

const QString kJukeboxKey = QStringLiteral("jukebox");

QSettings userSettings() { return QSettings(QStringLiteral("Travik"), QStringLiteral("travik")); }

}  // namespace

JukeboxMenu::JukeboxMenu(QObject* parent) : QObject(parent), m_remembered(userSettings().value(kJukeboxKey, false).toBool()) {}

void JukeboxMenu::setRemembered(bool on) {
    m_remembered = on;
    m_commandLine = false;  // unchecking the item turns off a --jukebox run too
    userSettings().setValue(kJukeboxKey, on);
}

QAction* JukeboxMenu::addTo(QMenu& menu, bool canNext, bool canPrevious) {
    QAction* item = menu.addAction(QString::fromLatin1(kJukeboxMenuText));
    item->setCheckable(true);
    item->setChecked(enabled());
    connect(item, &QAction::toggled, this, [this](bool on) { setRemembered(on); });
    QAction* next = menu.addAction(QString::fromLatin1(kNextMenuText));
    next->setEnabled(canNext);
    connect(next, &QAction::triggered, this, &JukeboxMenu::next);
    QAction* previous = menu.addAction(QString::fromLatin1(kPreviousMenuText));
    previous->setEnabled(canPrevious);
    connect(previous, &QAction::triggered, this, &JukeboxMenu::previous);
    return item;
}

#include "dialog_controls.h"

#include <QKeyEvent>

namespace {

// Return, or Enter on the keypad, with no modifier but the keypad's own.
bool isEnterKey(const QKeyEvent& event) {
    const bool enter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    return enter && (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

DialogButton::DialogButton(QWidget* parent) : QPushButton(parent) {
    // Qt makes every button of a dialog an auto-default one: focused, or as
    // the dialog's fallback while an edit field has the focus, it takes Enter
    // and draws the default frame.
    setAutoDefault(false);
    setDefault(false);
}

void DialogButton::keyPressEvent(QKeyEvent* event) {
    if (!isEnterKey(*event)) {
        QPushButton::keyPressEvent(event);  // Space clicks on its release
        return;
    }
    event->accept();
    // A held key would toggle Play and Stop at the key repeat rate.
    if (!event->isAutoRepeat())
        click();
}

InfoField::InfoField(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void InfoField::keyPressEvent(QKeyEvent* event) {
    QPlainTextEdit::keyPressEvent(event);
    if (isEnterKey(*event))
        event->accept();
}

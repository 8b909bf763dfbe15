#pragma once
// Controls that behave as the dialog template's controls do, where Qt's
// defaults differ.

#include <QPlainTextEdit>
#include <QPushButton>

// A push button of a dialog without a default button: it is never the
// default and never drawn as one, and when it has the focus Space, Return and
// keypad Enter click it.
class DialogButton : public QPushButton {
    Q_OBJECT
public:
    explicit DialogButton(QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The read-only information field: the caret keys move and select (Ctrl+A,
// Ctrl+C as well), nothing edits, and Enter stays in the field instead of
// reaching the dialog's buttons.
class InfoField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit InfoField(QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

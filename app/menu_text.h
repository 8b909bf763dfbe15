#pragma once
// Outside text (USB strings, archive member names) as a menu item's text:
// control characters escaped, '&' kept from becoming a mnemonic.

#include "terminal_text.h"

#include <QString>

#include <string>

inline QString menuItemText(const std::string& text) {
    return QString::fromStdString(escapeControls(text)).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

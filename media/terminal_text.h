#pragma once
// Text from outside (file names, USB strings, tag text) on its way to a
// terminal: control characters are shown escaped, as `ls -b` shows names,
// so that bytes such as ESC cannot drive the terminal.

#include <string>
#include <string_view>

enum class LineControls { Escape, Keep };

// C0 controls and DEL as \a \b \t \n \v \f \r or three octal digits (ESC is
// \033); with LineControls::Keep, CR, LF and TAB pass unchanged. Every other
// byte, backslashes and bytes of multibyte characters included, passes as is.
std::string escapeControls(std::string_view text, LineControls lines = LineControls::Escape);

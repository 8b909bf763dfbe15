#pragma once
// The application icon, drawn in code so the window, the About box and the
// installed hicolor PNGs all come from one picture.

#include <QIcon>
#include <QImage>

// The picture at `size` x `size` pixels (drawn for 16, 32, 64 and 128;
// app/desktop/travik.svg is the same picture by hand).
QImage drawAppIcon(int size);

// The icon with its 16, 32, 64 and 128 pixel images, for the window and
// the About box at any scale.
QIcon appIcon();

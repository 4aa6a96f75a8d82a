#pragma once
// The navigator's glyphs, drawn at run time: one picture per button name, in a normal and a
// disabled form.
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace brisel {

/// The glyph bitmap "dbn_" + a button name: 50 x 25 pixels, the normal glyph on the left and the
/// disabled one on the right, transparent around. Null for a name without a glyph (the apply-updates
/// and cancel-updates buttons) and for unknown names.
QPixmap navigatorBitmap(const QString &resourceName);
/// One glyph of a button (0..9, in the navigator's order) at `size` pixels square; null for others.
QPixmap navigatorGlyph(int button, int size, bool enabled);
/// The icon of a button with its normal and disabled forms; empty for buttons without a glyph.
QIcon navigatorIcon(int button);

} // namespace brisel

#pragma once
// The visual components of the palette page "Brisel SV", in the order the page lists them: for each,
// the header a form includes, the size a new instance gets on a form and its palette icon. The
// non-visual components of the suite are created in the screens' constructors, not from here.
#include <QIcon>
#include <QSize>
#include <QString>
#include <vector>

class QWidget;

namespace brisel::design {

/// The palette page every entry belongs to.
inline constexpr const char *kPaletteGroup = "Brisel SV";

struct PaletteEntry {
    QString className;   ///< the C++ class, as forms and code name it
    QString includeFile; ///< the class's header, relative to the source root
    QString objectName;  ///< base of the names Designer gives new instances
    QSize size;          ///< the size a new instance gets
    QIcon (*icon)();     ///< our own palette icon; null: Designer's default
    QWidget *(*create)(QWidget *parent); ///< the parent-only constructor
};

/// The 24 entries, in the page's order. Built once; creating an entry runs no component code.
const std::vector<PaletteEntry> &paletteEntries();

} // namespace brisel::design

#pragma once
// Our own palette icons, drawn at run time (a QGuiApplication must exist). Each is a 24-pixel picture
// on a transparent ground, with a 16-pixel variant for small palettes.
#include <QIcon>

namespace brisel::design::icons {

QIcon adjButton();  ///< a paper clip
QIcon bNivel();     ///< a small tree of three boxes
QIcon bNotas();     ///< a note with a folded corner
QIcon bPField();    ///< a list under a magnifying glass
QIcon bPQuery();    ///< a grid under a magnifying glass
QIcon bsDbQbe();    ///< a funnel over a grid
QIcon bsDivPol();   ///< a map pin
QIcon bsFecha();    ///< a calendar sheet
QIcon bsHora();     ///< a clock face

} // namespace brisel::design::icons

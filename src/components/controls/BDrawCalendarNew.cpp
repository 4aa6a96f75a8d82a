/*
 * Gives the shared calendar drawing base the Arial face for its day numbers.
 */
#include "components/controls/BDrawCalendarNew.h"

TBDrawCalendarNew::TBDrawCalendarNew(QWidget *owner)
    : TCustomDrawCalendar(owner, QStringLiteral("Arial"))
{
}

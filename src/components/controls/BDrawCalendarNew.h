#pragma once
// The month calendar with its day numbers in a sans-serif face; otherwise as TDrawCalendar, without
// GetCoordsRect.
#include "components/controls/DrawCalendar.h"

class TBDrawCalendarNew : public TCustomDrawCalendar {
    Q_OBJECT
public:
    explicit TBDrawCalendarNew(QWidget *owner = nullptr);
};

#pragma once
// What an export holds on its source dataset while it runs: the scroll handlers (and, when asked, the
// calculated-fields handler) taken off the dataset, and its controls disabled. The destructor gives
// back exactly the handlers it took, only into slots that are still empty (a handler someone
// installed meanwhile stays), and enables the controls: also when the export fails.
// The dataset is watched: when it goes first, nothing is given back.
#include "platform/data/DataSet.h"

#include <QElapsedTimer>
#include <QPointer>

namespace brisel::office {

class ExportScope {
public:
    enum Detach { ScrollHandlers = 1, CalcFieldsHandler = 2 };
    ExportScope(DataSet &dataSet, int what = ScrollHandlers);
    ~ExportScope();
    Q_DISABLE_COPY(ExportScope)

    /// The handlers kept, for whoever needs to look at them.
    const DataSetEvent &keptBeforeScroll() const { return m_beforeScroll; }
    const DataSetEvent &keptAfterScroll() const { return m_afterScroll; }
    const DataSetEvent &keptCalcFields() const { return m_calcFields; }

private:
    QPointer<DataSet> m_dataSet;
    DataSetEvent m_beforeScroll, m_afterScroll, m_calcFields;
    bool m_tookBefore = false, m_tookAfter = false, m_tookCalc = false;
};

/// Lets the message loop run from inside a long loop, at most every `intervalMs` (per cell, running
/// it costs more than the writing).
class EventPump {
public:
    explicit EventPump(int intervalMs = 100) : m_interval(intervalMs) { m_clock.start(); }
    /// Runs the loop when the interval has passed since the last run.
    void maybeRun();
    /// Runs the loop now.
    void run();

private:
    int m_interval;
    QElapsedTimer m_clock;
};

/// Gives freed heap memory back to the system (the long exports call it every so many records).
void trimWorkingSet();

} // namespace brisel::office

/*
 * Holds a dataset for an export, runs the event loop from inside long loops, and trims the heap.
 * ExportScope detaches the handlers chosen by the Detach flags in its constructor and returns them
 * in its destructor, which also enables the controls again.
 */
#include "platform/office/ExportScope.h"

#include <QCoreApplication>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace brisel::office {

ExportScope::ExportScope(DataSet &dataSet, int what) : m_dataSet(&dataSet)
{
    if (what & CalcFieldsHandler) {
        m_tookCalc = dataSet.onCalcFields().isAssigned();
        if (m_tookCalc) {
            m_calcFields = dataSet.onCalcFields();
            dataSet.onCalcFields().clear();
        }
    }
    if (what & ScrollHandlers) {
        m_tookAfter = dataSet.afterScroll().isAssigned();
        if (m_tookAfter) {
            m_afterScroll = dataSet.afterScroll();
            dataSet.afterScroll().clear();
        }
        m_tookBefore = dataSet.beforeScroll().isAssigned();
        if (m_tookBefore) {
            m_beforeScroll = dataSet.beforeScroll();
            dataSet.beforeScroll().clear();
        }
    }
    // Controls are disabled whatever the flags are, and the destructor pairs this with
    // enableControls.
    dataSet.disableControls();
}

ExportScope::~ExportScope()
{
    DataSet *ds = m_dataSet.data();
    if (!ds)
        return;
    const auto giveBack = [](DataSetEvent &slot, const DataSetEvent &kept, bool took) {
        // A handler installed while the export ran is kept, and a handler that was not taken is
        // never written back.
        if (took && !slot.isAssigned())
            slot = kept;
    };
    giveBack(ds->onCalcFields(), m_calcFields, m_tookCalc);
    giveBack(ds->afterScroll(), m_afterScroll, m_tookAfter);
    giveBack(ds->beforeScroll(), m_beforeScroll, m_tookBefore);
    ds->enableControls();
}

void EventPump::maybeRun()
{
    if (m_clock.elapsed() >= m_interval)
        run();
}

void EventPump::run()
{
    QCoreApplication::processEvents();
    // Restarting after processEvents counts the interval from the end of the run, so a slow run
    // does not trigger the next one at once.
    m_clock.restart();
}

void trimWorkingSet()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace brisel::office

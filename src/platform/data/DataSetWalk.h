#pragma once
// A walk over a dataset's records that leaves it as it found it: its controls stay quiet during the
// walk, and the record it stood on is current again afterwards, whatever happens on the way.
#include "platform/data/DataSet.h"

namespace brisel {

class DataSetWalk {
public:
    explicit DataSetWalk(DataSet &ds) : m_ds(ds)
    {
        m_ds.disableControls();
        m_mark = m_ds.bookmark();
    }
    ~DataSetWalk()
    {
        try {
            if (!m_mark.isNull() && m_ds.bookmarkValid(m_mark))
                m_ds.gotoBookmark(m_mark);
        } catch (...) {
        }
        m_ds.enableControls();
    }
    DataSetWalk(const DataSetWalk &) = delete;
    DataSetWalk &operator=(const DataSetWalk &) = delete;

private:
    DataSet &m_ds;
    Bookmark m_mark;
};

} // namespace brisel

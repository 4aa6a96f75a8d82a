#pragma once
// An entry of a form's ListaBeforePost: a dataset and the BeforePost handler it had when the entry was
// made (a copy; empty when it had none). The form's BeforePostMaestro finds the entry by the dataset and
// runs the kept handler. The entry does not own the dataset.

#include "platform/data/DataSet.h"
#include "platform/data/DataSetEvent.h"

class TBeforePost {
public:
    explicit TBeforePost(brisel::DataSet *ADataSet) : FDataset(ADataSet)
    {
        if (ADataSet)
            FEvent = ADataSet->beforePost();
    }
    brisel::DataSet *FDataset = nullptr;
    brisel::DataSetEvent FEvent;
};

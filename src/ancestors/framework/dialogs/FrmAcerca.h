#pragma once
// The product's about box as the ancestors carry it (the suite's unit UGnAcerc). The ancestor forms
// create it, fill it with PGn_Acercade, show it modally and free it. It is the components package's box
// except that the program code shows as given.
#include "components/controls/FrmAcercaRt.h"

class TFrmGnAcerc : public Gn_acerc::TFrmGnAcerc {
    Q_OBJECT
    Q_DISABLE_COPY(TFrmGnAcerc)

public:
    explicit TFrmGnAcerc(QWidget *owner = nullptr);
    ~TFrmGnAcerc() override;

protected:
    QString fileNameText(const QString &fileName) const override;
};

/// The unit's instance variable (set by whoever shows the box that way).
extern TFrmGnAcerc *FrmGnAcerc;

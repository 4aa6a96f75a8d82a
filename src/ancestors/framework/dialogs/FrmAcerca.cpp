/*
 * Differs from the components package's about box only in showing the program's file name exactly
 * as given.
 */
#include "ancestors/framework/dialogs/FrmAcerca.h"

TFrmGnAcerc *FrmGnAcerc = nullptr;

TFrmGnAcerc::TFrmGnAcerc(QWidget *owner) : Gn_acerc::TFrmGnAcerc(owner) {}

TFrmGnAcerc::~TFrmGnAcerc()
{
    if (FrmGnAcerc == this)
        FrmGnAcerc = nullptr;
}

QString TFrmGnAcerc::fileNameText(const QString &fileName) const
{
    return fileName;
}

#include "PaisesScreen.h"

#include "components/controls/BNotas.h"
#include "components/controls/BSDBQbe.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDataSource.h"

PaisesScreen::PaisesScreen(QWidget *parent)
    : TfrmMaestroSinEmpresa(parent), m_paises(new SClientDataSet(this)), m_continentes(new SClientDataSet(this))
{
    setObjectName(QStringLiteral("FrmGnPaises"));
    setWindowTitle(QStringLiteral("Brisel HCM - Países"));
    NotasBrisel->setTituloForma(windowTitle());

    // The master query: fed by the table's provider on the form's connection to the server.
    m_paises->setObjectName(QStringLiteral("CdsPaises"));
    m_paises->setRemoteServer(DCOMCnction);
    m_paises->setProviderName(QStringLiteral("DtsPGnPaise"));
    m_paises->setSMainTable(QStringLiteral("GN_PAISE"));
    m_paises->setCommandText(QStringLiteral("SELECT T.COD_PAIS, T.NOM_PAIS, T.ABR_PAIS FROM GN_PAISE T ORDER BY T.COD_PAIS"));
    dtsFrm->setDataSet(m_paises);
    DBQbe1->setDataset(m_paises);

    // A table of the module's own, which the foundation's schema does not know: the server's provider
    // for any query reads it, and saves its rows to the query's table.
    m_continentes->setObjectName(QStringLiteral("CdsContinentes"));
    m_continentes->setRemoteServer(DCOMCnction);
    m_continentes->setProviderName(QStringLiteral("DtsPTemporal"));
    m_continentes->setSMainTable(QStringLiteral("EJ_CONTI"));
    m_continentes->setCommandText(QStringLiteral("SELECT COD_CONT, NOM_CONT FROM EJ_CONTI ORDER BY COD_CONT"));
}

void PaisesScreen::selectAll()
{
    DBQbe1->Kquery(QString());
}

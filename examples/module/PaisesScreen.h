#pragma once
// The countries of the general tables: a screen for a table without company, derived from the master
// form without company. The ancestor gives the navigator, the grid, the selection, the exports and the
// session; the screen names its dataset and provider.
#include "ancestors/master_nocompany/MaestroSinEmpresa.h"

class SClientDataSet;

class PaisesScreen : public TfrmMaestroSinEmpresa {
    Q_OBJECT
public:
    explicit PaisesScreen(QWidget *parent = nullptr);

    /// Selects every country (the selection button's "all records").
    void selectAll();
    SClientDataSet *dataSet() const { return m_paises; }
    /// The module's own table of continents (EJ_CONTI), on the server's provider for any query.
    SClientDataSet *continentes() const { return m_continentes; }

private:
    SClientDataSet *m_paises;
    SClientDataSet *m_continentes;
};

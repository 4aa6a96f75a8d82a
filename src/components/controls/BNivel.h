#pragma once
// The level button: opens the organisation-tree picker for a company's tree and keeps the chosen
// position's identifiers by level number. Also holds the levels chosen through the older
// whole-tree dialog (gLoNiveles, gBoModal). The connection is watched, not owned.
#include "components/controls/FrmGnArbol.h"
#include "platform/data/RemoteConnection.h"

#include <QPointer>
#include <QToolButton>

class TBNivel : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(brisel::RemoteConnection *DataBaseName READ DataBaseName WRITE setDataBaseName)
    Q_PROPERTY(QString ProviderName MEMBER m_providerName)
    Q_PROPERTY(int NivelCaptura MEMBER m_nivelCaptura)
    Q_PROPERTY(bool OnDemand MEMBER m_onDemand)
    Q_PROPERTY(int Arbol MEMBER m_arbol)
public:
    explicit TBNivel(QWidget *owner = nullptr);
    ~TBNivel() override;
    Q_DISABLE_COPY(TBNivel)

    brisel::RemoteConnection *DataBaseName() const { return m_connection; }
    void setDataBaseName(brisel::RemoteConnection *c) { m_connection = c; }
    /// A server given directly (used when no connection is set).
    void setServidor(brisel::AppServerPtr server) { m_server = std::move(server); }

    /// The fixed-tree picker; accepted: Niveles := the chosen position's identifiers by level.
    void EjecutarFrmNiveles(qint16 pInEmpr, qint32 pInCodArbo, const QString &pStIdeArbo);
    /// With `pBoActArbo` the choose-a-tree picker (accepted: Arbol := the chosen tree as well).
    void EjecutarFrmNiveles(qint16 pInEmpr, qint32 pInCodArbo, const QString &pStIdeArbo, bool pBoActArbo);
    /// Niveles := gLoNiveles.
    void RecuperarNiveles();
    /// gLoNiveles := all 0.
    void LimpiarNiveles();

    TArNiveles Niveles{};
    bool BtnOK = false;
    int arbol() const { return m_arbol; }

private:
    brisel::AppServerPtr servidor() const;

    QPointer<brisel::RemoteConnection> m_connection;
    brisel::AppServerPtr m_server;
    QString m_providerName;
    int m_nivelCaptura = 1;
    bool m_onDemand = true;
    int m_arbol = 0;
};

/// Filled by the whole-tree dialog: element 0 the chosen position, 1 to 8 its level codes.
extern TArNiveles gLoNiveles;
/// Whether the whole-tree dialog was accepted.
extern bool gBoModal;

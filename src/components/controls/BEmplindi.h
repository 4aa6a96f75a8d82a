#pragma once
// The employee-status icon: a 16 x 16 picture of the contract state of the employee in the current
// record of a client dataset (an active contract, an absence today, only inactive contracts, no
// contract). It refreshes itself when the dataset opens or scrolls once Inicializar has chained its
// handlers, shows the state as a tooltip with its picture, and opens the legend at a mouse press.
// The dataset is watched, not owned.
#include "platform/data/DataSet.h"

#include <QDateTime>
#include <QLabel>
#include <QPixmap>
#include <QPointer>

#include <array>

class TBEmplindi : public QLabel {
    Q_OBJECT
    Q_PROPERTY(brisel::DataSet *DataSet READ DataSet WRITE setDataSet)
    Q_PROPERTY(bool TieneNroCont READ TieneNroCont WRITE setTieneNroCont)
    Q_PROPERTY(QString IndActi READ IndActi)
public:
    /// Picture index of each state: 0 none, 1 active, 2 only inactive, 3 absence today, 4 no contract.
    enum Estado { Vacio = 0, Activo = 1, Inactivo = 2, Ausente = 3, SinContrato = 4 };

    explicit TBEmplindi(QWidget *owner = nullptr);
    ~TBEmplindi() override;
    Q_DISABLE_COPY(TBEmplindi)

    brisel::DataSet *DataSet() const { return m_dataSet; }
    void setDataSet(brisel::DataSet *dataSet) { m_dataSet = dataSet; }
    bool TieneNroCont() const { return m_tieneNroCont; }
    void setTieneNroCont(bool on) { m_tieneNroCont = on; }
    /// "A", "U", "I", "S", or empty when no state is known.
    QString IndActi() const { return m_indActi; }

    /// Takes over the dataset's after-open and after-scroll events: the state is refreshed first,
    /// then the handler found there runs. Calling it again does not chain twice.
    void Inicializar();
    /// Gives the dataset's events back, when they still hold this control's handlers.
    void Desconectar();
    /// Refreshes the state from the dataset's current record (three small queries on its server).
    void ValidarEstado();
    /// The moment the absence check compares with.
    virtual QDateTime BuscarFechaServidor() const;

    /// The picture of the current state and its index (see Estado).
    int imageIndex() const { return m_imageIndex; }
    /// The text of the tooltip (empty for the empty state until another state was shown).
    QString hintText() const { return m_hintText; }

    /// The five pictures, drawn once.
    static QPixmap statePixmap(int index);
    /// The pictures of the legend's four lines: active, only inactive, absence today, no contract.
    static std::array<QPixmap, 4> legendPictures();
    /// Where the legend opens: its left edge at the mouse, or its right edge there when it would not
    /// end 20 pixels inside the screen's right edge; its top at the mouse; then kept inside the screen.
    static QPoint legendPosition(const QPoint &mouse, const QSize &legend, const QRect &screen);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void AfterOpenMaestro(brisel::DataSet &ds);
    void AfterScrollMaestro(brisel::DataSet &ds);
    bool EstaActivo(double empleado, const QString &contrato);
    bool TieneAusentismo(double empleado, const QString &contrato);
    bool TieneContrato(double empleado, const QString &contrato);
    bool hasRows(const QString &sql, double empleado, const QString &contrato, bool withDates);
    void MostrarEstado(Estado estado);
    void FMouseMove(const QPoint &globalPos);

    QPointer<brisel::DataSet> m_dataSet;
    QPointer<brisel::DataSet> m_chained;
    bool m_tieneNroCont = false;
    QString m_indActi;
    int m_imageIndex = 0;
    QString m_hintText;
    brisel::DataSetEvent pAO;
    brisel::DataSetEvent pAS;
};

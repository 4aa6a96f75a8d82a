#pragma once
// The employee-file attachments button of a module screen. Bound to the screen's dataset through a
// data source, it shows whether the current record has files (glyph "ADJUNB", else "ADJUNA") after
// every scroll and post, refuses to delete a record that has files, and on a click opens the list of
// the record's files (TFrmGnArchi) for its company, employee, record sequence and program.
//
// Binding takes over the dataset's AfterScroll, AfterPost and BeforeDelete: the handlers found there
// are kept and called first (before delete: after the check), and are put back on unbinding while
// the slots still hold the button's own.
#include "platform/data/DataSetEvent.h"
#include "platform/data/DataSource.h"
#include "platform/data/RemoteConnection.h"

#include <QPointer>
#include <QToolButton>
#include <array>

/// The suite's modules, in the order of their codes in cArStModulos.
enum class TModulo {
    GN, PE, FA, ME, PO, CN, CZ, CA, TS, NM, GE, CO, AF, SG, GD, RD, PS, GR, GW, RL,
    SL, AC, ED, EC, SO, BP, FD, CR, BI, CT, IG, PR, PN, PG, DA, NE, FT, CM, IK, WF
};
/// The two-letter code of every module, in the order of TModulo.
extern const std::array<QString, 40> cArStModulos;

class TAdjPaqam;
using AdjPaqamEvent = brisel::EventSlot<TAdjPaqam &>;

class TAdjPaqam : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(brisel::RemoteConnection *RemoteServer READ RemoteServer WRITE setRemoteServer)
    Q_PROPERTY(brisel::DataSource *DataSource READ DataSource WRITE setDataSource)
    Q_PROPERTY(QString ModuloBrisel READ ModBrisel WRITE setModuloBriselCode)
    Q_PROPERTY(QString CampoCodEmpl READ CampoCodEmpl WRITE setCampoCodEmpl)
    Q_PROPERTY(QString CampoSecRegistro READ CampoSecRegistro WRITE setCampoSecRegistro)
public:
    /// Glyph "ADJUNA", 22 x 22, flat; CodigoEmpresa -1, CodigoPrograma empty, module NM.
    explicit TAdjPaqam(QWidget *owner = nullptr);
    ~TAdjPaqam() override;
    Q_DISABLE_COPY(TAdjPaqam)

    /// Not owned; watched.
    brisel::RemoteConnection *RemoteServer() const { return m_remoteServer; }
    void setRemoteServer(brisel::RemoteConnection *server) { m_remoteServer = server; }
    /// Not owned; watched: a freed data source unbinds the button.
    brisel::DataSource *DataSource() const { return m_dataSource; }
    /// Binds the button to the data source's dataset (see the header). Skipped while loading.
    void setDataSource(brisel::DataSource *source);
    QString CampoCodEmpl() const { return m_campoCodEmpl; }
    void setCampoCodEmpl(const QString &name) { m_campoCodEmpl = name; }
    QString CampoSecRegistro() const { return m_campoSecRegistro; }
    void setCampoSecRegistro(const QString &name) { m_campoSecRegistro = name; }
    qint16 CodigoEmpresa() const { return m_codEmpr; }
    void setCodigoEmpresa(qint16 company) { m_codEmpr = company; }
    QString CodigoPrograma() const { return m_codProg; }
    void setCodigoPrograma(const QString &program) { m_codProg = program; }
    QString CodigoUsuario() const { return m_codUsua; }
    void setCodigoUsuario(const QString &user) { m_codUsua = user; }
    TModulo ModuloBrisel() const { return m_modulo; }
    void setModuloBrisel(TModulo module);
    /// The two-letter code of the module.
    QString ModBrisel() const { return m_modBrisel; }
    /// Sets the module by its code; an unknown code is ignored.
    void setModuloBriselCode(const QString &code);

    /// Marks reading from a form resource: setDataSource only stores the source until Loaded().
    void beginLoading() { m_loading = true; }
    void Loaded();

    /// Whether the current record has files: one count on the server, with CodigoEmpresa, the
    /// employee and record-sequence fields and CodigoPrograma. Throws what the server throws.
    bool VerificarAdjun();
    /// Raises "Debe asignar la propiedad: <name>" for the first property missing.
    void ValidarPropiedades();
    /// Checks the properties, runs OnClick, then shows the record's files modally.
    virtual void Click();
    /// Runs on a click after the properties are checked and before the files form opens.
    AdjPaqamEvent &OnClick() { return m_onClick; }

    /// "ADJUNB" while the glyph says the record has files, else "ADJUNA".
    QString GlyphName() const { return m_glyphName; }
    /// Sets the glyph from VerificarAdjun (ADJUNA while nothing can be counted).
    void ActualizarGlifo();

private:
    void bind();
    void unbind();
    brisel::Field *campo(const QString &name) const;
    void setGlyph(const QString &name);

    QPointer<brisel::RemoteConnection> m_remoteServer;
    QPointer<brisel::DataSource> m_dataSource;
    QPointer<brisel::DataSet> m_boundDataSet;
    QString m_campoCodEmpl;
    QString m_campoSecRegistro;
    qint16 m_codEmpr = -1;
    QString m_codProg;
    QString m_codUsua;
    TModulo m_modulo = TModulo::NM;
    QString m_modBrisel;
    QString m_glyphName;
    bool m_loading = false;
    QMetaObject::Connection m_sourceGone;
    brisel::DataSetEvent m_keptAfterScroll, m_keptAfterPost, m_keptBeforeDelete;
    AdjPaqamEvent m_onClick;
};

#pragma once
// A rich edit that produces a document (a letter, a certificate) from a template file: it loads the
// template, replaces the master placeholders with the current record of one client dataset and
// expands detail blocks into one line per record of a second one. The result stays in the control.
//
// Template language: "[FIELD]" is the master value; "[FIELD   ]" the value fitted to the
// placeholder's width w (brackets included): cut to w, or padded with blanks to w + 1. "@" markers
// alternate between opening and closing a detail block; the line of an opening marker is the detail
// line, whose "{FIELD}" and "{FIELD   }" placeholders take each detail record's values at their
// columns. The template is read by its content: rich text (RTF), HTML, or plain text; HTML and plain
// text are UTF-8 when their bytes are, otherwise code page 1252.
//
// Generation works on a document of its own and replaces the control's document only when it
// succeeds; a failure leaves the control as it was. Values are inserted once and never scanned again
// (a value holding "[", "]" or "@" stays as it is), and each placeholder keeps the formatting of the
// template text it replaces. Datasets are watched, not owned.
#include "platform/data/DataSet.h"

#include <QPointer>
#include <QTextEdit>

class SClientDataSet;
class QTextDocument;
class QTextBlock;

class TREditBrisel : public QTextEdit {
    Q_OBJECT
    Q_PROPERTY(QString Plantilla READ Plantilla WRITE setPlantilla)
    Q_PROPERTY(brisel::DataSet *SetDatos READ SetDatos WRITE setSetDatos)
    Q_PROPERTY(brisel::DataSet *SetDetalle READ SetDetalle WRITE setSetDetalle)
    Q_PROPERTY(bool IncluirDetalle READ IncluirDetalle WRITE setIncluirDetalle)
    Q_PROPERTY(QString FormatoFecha READ FormatoFecha WRITE setFormatoFecha)
public:
    /// Largest template file read (bytes).
    static constexpr qint64 kMaxTemplateSize = 32 * 1024 * 1024;

    explicit TREditBrisel(QWidget *owner = nullptr);
    ~TREditBrisel() override;

    QString Plantilla() const { return m_plantilla; }
    void setPlantilla(const QString &path) { m_plantilla = path; }
    brisel::DataSet *SetDatos() const { return m_setDatos; }
    void setSetDatos(brisel::DataSet *ds) { m_setDatos = ds; }
    brisel::DataSet *SetDetalle() const { return m_setDetalle; }
    void setSetDetalle(brisel::DataSet *ds) { m_setDetalle = ds; }
    bool IncluirDetalle() const { return m_incluirDetalle; }
    void setIncluirDetalle(bool on) { m_incluirDetalle = on; }
    /// Format (the suite's letters) of date and time values; empty: their usual text.
    QString FormatoFecha() const { return m_formatoFecha; }
    void setFormatoFecha(const QString &f) { m_formatoFecha = f; }

    /// Generates the document. Throws brisel::Exception "No Existe Set de Datos Para Generar
    /// Documento!!!", "Plantilla Para Documento No Existe!!!", "Problemas Abriendo Plantilla Para
    /// Generar Documento!!!", or the message of whatever else failed (an unknown field).
    void CrearDocumento();

    /// A value fitted to a placeholder of width w: cut to w characters, or padded to w + 1.
    static QString fitToWidth(const QString &value, int w);
    /// Reads a template into `doc` by its content (RTF, HTML or plain text). False when unreadable.
    static bool loadTemplate(const QByteArray &content, QTextDocument &doc);

private:
    SClientDataSet *EstablecerSetDatos(brisel::DataSet *ds) const;
    void AbrirPlantillaDocumento(QTextDocument &doc) const;
    void GenerarDocumentoBase(QTextDocument &doc);
    void GenerarDocumento(QTextDocument &doc, const QTextBlock &block);
    static bool ExisteCampo(const QString &line, int from, int *open, int *close);
    int ExisteDetalle(const QTextBlock &block, int from) const;
    void BorrarCabezaDetalle(QTextDocument &doc, const QTextBlock &block, int at);
    static QTextBlock UBicarLineaDetalle(const QTextBlock &markerBlock);
    QTextBlock InsertarDetalle(QTextDocument &doc, const QTextBlock &line);
    /// One placeholder of a detail line: the blanks before it, its field, its width and form.
    struct CampoDetalle {
        int blancos;
        const brisel::Field *campo;
        int ancho;
        bool conBlancos;
    };
    QList<CampoDetalle> AnalizarDetalle(const QString &plantillaLinea) const;
    /// Appends the line of the current detail record to `out`.
    void GenerarDetalle(const QList<CampoDetalle> &campos, QString &out) const;
    static void appendFitted(QString &out, QStringView value, int w);
    QString textoMaestro(const QString &placeholder) const;
    QString textoCampo(const brisel::Field &field) const;

    QString m_formatoFecha;
    SClientDataSet *m_queryDatos = nullptr;
    SClientDataSet *m_queryDetalle = nullptr;
    bool m_incluirDetalle = false;
    QPointer<brisel::DataSet> m_setDatos;
    QPointer<brisel::DataSet> m_setDetalle;
    QString m_plantilla;
};

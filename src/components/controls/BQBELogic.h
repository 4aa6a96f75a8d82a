#pragma once
// What the query-by-example dialog decides, without any widget: the criteria rows and their date
// placeholders, the accept rules, the ordering list, the status letters and filters handed back, and
// the saved selections (".vqd" ini files, one folder per owner screen class under the selections
// folder). The dialog only shows this state and forwards the user's actions.
#include "components/controls/ArCampos.h"
#include "components/controls/QbeCriteria.h"

#include <QList>
#include <QString>
#include <QStringList>

/// One operator of the combo and of the expressions menu (same list, by position).
struct QbeOperator {
    QString symbol; ///< "x=y"
    QString words;  ///< "Igual"
    QString code;   ///< inserted into the criterion
};

class QbeLogic {
public:
    // ---- fixed lists
    static const QList<QbeOperator> &operators();
    /// Date formats offered by the grid's menu ("mm/dd/yyyy" ... "yyyyddmm").
    static const QStringList &dateFormats();
    /// Status letters in the order they are rebuilt: A, I, P, J, B, R; and their captions.
    static const QString &statusLetters();
    static const QStringList &statusCaptions();
    /// Rows of the contract filter grid (20) and the columns of NM_CONTR they filter.
    static const QStringList &contractLabels();
    static const QStringList &contractColumns();
    /// Rows of the personal-data filter grid (9) and the columns of BI_EMPLE they filter.
    static const QStringList &personalLabels();
    static const QStringList &personalColumns();

    // ---- the run
    /// Sets the descriptors and the date format of this run; the criteria rows show each descriptor's
    /// last criterion, an empty date row the date format (its placeholder).
    void start(const TListaArCampos &campos, qint16 cantCampos, const QString &formatoFecha);
    QList<QbeCriteriaRow> &rows() { return m_rows; }
    const QList<QbeCriteriaRow> &rows() const { return m_rows; }
    /// The working date format (the placeholder); fixed for the run.
    QString formatoSesion() const { return m_formatoSesion; }
    /// The date format picked dates are written in (the menu may change it during the run).
    QString formatoFecha() const { return m_formatoFecha; }
    void setFormatoFecha(const QString &format);
    /// Empties every criterion; date rows show the placeholder again.
    void limpiar();
    /// `row` is a date row.
    bool isDateRow(int row) const;
    /// The criterion after a date `text` (already formatted) was picked for `row`: the date replaces a
    /// bare placeholder; after other text it is appended with a blank, in single quotes.
    QString criterionWithDate(int row, const QString &text) const;
    /// The first row whose description contains `text` (both lower-cased); -1 when none or empty.
    int findRow(const QString &text) const;

    // ---- acceptance
    QString tabla() const { return m_tabla; }
    /// The table text as the caller gave it; the qualifier is made from it by the builder.
    void setTabla(const QString &tabla) { m_tabla = tabla; }
    qint16 clausulaWhere() const { return m_clausulaWhere; }
    void setClausulaWhere(qint16 flag) { m_clausulaWhere = flag; }
    bool restringe() const { return m_restringe; }
    void setRestringe(bool on) { m_restringe = on; }

    enum class Verdict {
        Accept,     ///< close with acceptance
        Refused,    ///< the builder refused a criterion or an ordering item: show message(), stay open
        Restricted, ///< "Query Restringido a Filtrar Siempre": stay open
        AskAll,     ///< ask "Consulta Todos los Registros ?": No stays open, Yes accepts
    };
    struct Check {
        Verdict verdict = Verdict::Accept;
        QString message;
        QString condition; ///< what the builder gives now (only for Accept and AskAll)
    };
    /// The accept rules. The criteria and, for each switched-on filter, its values (filtroContr,
    /// valoresContr, filtroEmple, valoresEmple as the grids hold them now) are built first: a refused
    /// one gives Refused with the row named. A selection counts as empty when the builder writes no
    /// condition from the criteria (blank cells, untouched or half-typed date placeholders).
    /// `filtersChecked`: a status box or a "Realizar Filtros" box is checked, so the question about
    /// all rows is not asked.
    Check check(bool filtersChecked) const;
    /// Builds every value of the switched-on filters; throws QbeCriterionError for the first refused.
    void checkFilters() const;
    /// Builds the condition into `campos` (each descriptor remembers its criterion) and returns it.
    /// Throws QbeCriterionError as the builder does.
    QString buildCondition(TListaArCampos &campos) const;
    static QString restrictedText();
    static QString askAllText();

    // ---- ordering (items "FIELD - ASC" / "FIELD - DESC")
    QStringList &orden() { return m_orden; }
    const QStringList &orden() const { return m_orden; }
    static QString orderItem(const QString &field, bool descending);
    /// The field name of an item (the text before its direction suffix); empty for a malformed one.
    static QString orderField(const QString &item);
    /// Adds `field` with the direction unless an item for the same whole field name is there.
    bool addOrder(const QString &field, bool descending);
    /// Rewrites the direction of item `index`.
    void setOrderDirection(int index, bool descending);
    /// Swaps item `index` with the one above / below; returns the item's new index (unchanged at an end).
    int moveOrderUp(int index);
    int moveOrderDown(int index);
    void removeOrder(int index);

    // ---- filters handed back
    QString valorIndicador;          ///< the status letters
    bool filtroContr = false;        ///< the contract filter is on
    bool filtroEmple = false;        ///< the personal-data filter is on
    QStringList valoresContr;        ///< 20 values
    QStringList valoresEmple;        ///< 9 values
    /// Letters of the checked boxes, in the order A, I, P, J, B, R (`checked` by that order).
    static QString lettersOf(const QList<bool> &checked);
    /// Each switch stays on only when its values hold something; a switch that goes off clears them.
    void settleFilters();

    // ---- saved selections
    /// The owner screen's class name; the folder of its selections is made from it.
    void setNameOwner(const QString &className) { m_nameOwner = className; }
    QString nameOwner() const { return m_nameOwner; }
    /// The folder of this screen's selections (with no trailing separator): the selections folder
    /// plus the class name, with anything a file name cannot hold replaced by "_".
    QString folder() const;
    /// Reads the history: the names of the ".vqd" files in the folder (without the extension), in
    /// name order; the counter becomes their number. A missing folder is an empty history.
    QStringList readHistory();
    QStringList history() const { return m_history; }
    int consultas() const { return m_consultas; }
    /// Saves the criteria and the ordering as a new selection and returns its name: "SQL" and the
    /// counter plus one in three digits, the next free number when that file exists (no file is
    /// overwritten). Creates the folder. Throws brisel::IOError when the file cannot be written or the
    /// folder is a symbolic link, and QbeCriterionError for a criterion past the limits.
    QString nuevaConsulta();
    /// Loads selection `name` into the criteria and the ordering. Only the descriptors' fields are
    /// read; ordering items for other fields are dropped. Throws brisel::IOError when it is missing,
    /// is a symbolic link or not a plain file, is larger than the selection files' limit, has an
    /// invalid name, or holds a criterion past the limits of a criterion (the row is named); the rows,
    /// the ordering and the file are then left as they were. Cleaned values are written back through
    /// a temporary file and an atomic rename.
    void cargarConsulta(const QString &name);
    /// Deletes the selection's file; only then is it taken from the history and the counter decreased.
    bool borrarConsulta(const QString &name);
    /// Renames a selection to `newName` (trimmed). Throws brisel::IOError for a name isValidName
    /// refuses, a selection that is a symbolic link, the name of another selection, or a failed rename;
    /// the file then keeps its name. Returns the name used.
    QString renombrarConsulta(const QString &name, const QString &newName);
    /// Path of the file of selection `name`; empty when `name` cannot be a file name here.
    QString fileOf(const QString &name) const;
    /// `name` can name a selection: not blank, no blanks around it, not starting with "." (it would
    /// drop out of the list), no "..", path separators, control or format characters (a
    /// right-to-left override would disguise the name), at most 200 characters.
    static bool isValidName(const QString &name);

    /// A criterion as it is stored: trimmed, every line break a blank.
    static QString cleanCriterion(const QString &text);

private:
    /// Writes the criteria and the ordering to `path` through a temporary file and a rename.
    void save(const QString &path) const;
    /// Throws IOError when the screen's folder is missing from the settings or is a symbolic link.
    void checkFolder() const;

    TListaArCampos m_campos;
    QList<QbeCriteriaRow> m_rows;
    QString m_formatoSesion;
    QString m_formatoFecha;
    QString m_tabla;
    qint16 m_clausulaWhere = 1;
    bool m_restringe = false;
    QStringList m_orden;
    QString m_nameOwner;
    QStringList m_history;
    QStringList m_files; ///< the file names behind m_history (their extension as found)
    int m_consultas = 0;
};

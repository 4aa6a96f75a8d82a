/*
 * Holds the decisions behind the query-by-example dialog: it turns field descriptors into criteria
 * rows, judges whether a run may be accepted, keeps the ordering list and the filter values, and
 * stores selections as INI files in a folder per owner. A run begins with start(), which seeds the
 * rows; the dialog then edits rows, ordering and filters, and check() builds the condition through
 * AsignarSQL and validates the filters. m_history and m_files are parallel lists, same index for
 * name and file, filled by readHistory() and kept in step by every save, delete and rename. Files
 * are written through a temporary file and a rename, and read through a private copy, so a failure
 * leaves the rows, the ordering and the stored file as they were.
 */
#include "components/controls/BQBELogic.h"

#include "platform/core/Exceptions.h"
#include "platform/core/IniFile.h"
#include "platform/core/ProductFolders.h"
#include "platform/sql/CriteriaLimits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>
#include <functional>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// readHistory drops the extension with chopped(4), which matches the four characters of this
// suffix.
const QString kExtension = QStringLiteral(".vqd");

// Surrounding spaces and case are ignored, so " d" also marks a date row.
bool isDate(const QbeCriteriaRow &row)
{
    return row.typeLetter.trimmed().compare(QLatin1String("D"), Qt::CaseInsensitive) == 0;
}

// A stored date criterion that is still (part of) a placeholder, in this run's format or another
// one the menu offers: the letters Y, M or D next to a separator or a digit.
bool holdsAnyPlaceholder(const QString &value, const QString &format)
{
    // A blank value is never a placeholder, so a blank date criterion stays blank on loading.
    if (value.trimmed().isEmpty())
        return false;
    // Asks qbeHoldsDatePlaceholder twice: once with this run's format and once with the fixed
    // second string.
    if (qbeHoldsDatePlaceholder(value, format) || qbeHoldsDatePlaceholder(value, QStringLiteral("d/m-y.")))
        return true;
    // A value equal to one of the offered formats, ignoring case, also counts; for example
    // "DD/MM/YYYY".
    for (const QString &f : QbeLogic::dateFormats()) {
        if (value.trimmed().compare(f, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A character no selection name may hold: controls, format characters (bidirectional overrides,
// zero-width marks), line and paragraph separators, lone surrogates, unassigned code points, and
// the separators of a path.
bool forbiddenInName(QChar c)
{
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        // Outside the categories above, only '/', '\\' and ':' are refused.
        return c == u'/' || c == u'\\' || c == u':';
    }
}

// The selection's file as bytes, read without following a symbolic link and only up to the limit.
QByteArray readSelectionFile(const QString &path, const QString &name)
{
    const QFileInfo info(path);
    // A link or a non-regular file is refused before anything is opened.
    if (info.isSymLink() || !info.isFile())
        throw brisel::IOError(QStringLiteral("La consulta %1 no es un archivo de consulta").arg(name));
    QByteArray bytes;
#ifdef Q_OS_UNIX
    // O_NOFOLLOW makes the open fail if the path is a link by now, and O_CLOEXEC keeps the
    // descriptor out of child processes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw brisel::IOError(QStringLiteral("No se pudo leer la consulta %1").arg(name));
    struct stat st {};
    // fstat checks the object actually opened, so what is read is a regular file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw brisel::IOError(QStringLiteral("La consulta %1 no es un archivo de consulta").arg(name));
    }
    QFile file;
    // With AutoCloseHandle the QFile closes the descriptor from here on; before that, each failure
    // path closes it by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw brisel::IOError(QStringLiteral("No se pudo leer la consulta %1").arg(name));
    }
#else
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw brisel::IOError(QStringLiteral("No se pudo leer la consulta %1").arg(name));
#endif
    // Reading one byte past the limit tells an over-long file from one that is exactly at the
    // limit without reading the rest: with a limit of N, N+1 bytes read means refusal.
    bytes = file.read(brisel::sql::kMaxSelectionFileBytes + 1);
    if (bytes.size() > brisel::sql::kMaxSelectionFileBytes)
        throw brisel::IOError(QStringLiteral("La consulta %1 pasa de %2 bytes").arg(name).arg(brisel::sql::kMaxSelectionFileBytes));
    return bytes;
}

// Writes a selection file through a temporary file in the same folder (its name starts with ".", so
// it is never listed) and an atomic rename: a failure leaves the old file whole, and whatever stands
// at `path` (a link included) is replaced, never written through. `start` is the text to begin from.
void writeSelectionFile(const QString &path, const QByteArray &start, const std::function<void(brisel::IniFile &)> &fill)
{
    // The template puts the temporary file in the target's folder, which keeps the rename within
    // one file system. Its name starts with ".vqd-", so it neither matches "*.vqd" nor passes
    // isValidName.
    QTemporaryFile tmp(QFileInfo(path).absolutePath() + QStringLiteral("/.vqd-XXXXXX"));
    // The start bytes are copied first so that fill() only changes the keys it writes. A short
    // write counts as a failure.
    if (!tmp.open() || (!start.isEmpty() && tmp.write(start) != start.size()) || !tmp.flush())
        throw brisel::IOError(QStringLiteral("No se pudo guardar la consulta en %1").arg(QFileInfo(path).absolutePath()));
    // Closed so that IniFile opens it by name.
    tmp.close();
    {
        brisel::IniFile ini(tmp.fileName());
        fill(ini);
    }
    // On failure the temporary file is still set to auto-remove, so its destructor deletes it.
    if (std::rename(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        throw brisel::IOError(QStringLiteral("No se pudo guardar la consulta %1").arg(QFileInfo(path).completeBaseName()));
    // After the rename the temporary name no longer exists, so the destructor must not try to
    // remove it.
    tmp.setAutoRemove(false);
}

// Only ASCII letters and digits, '_' and '-' are kept; every other character becomes '_'. For
// example "TFrm Emp.1" gives "TFrm_Emp_1", and an empty name gives "_".
QString safeFolderName(const QString &className)
{
    QString out;
    for (QChar c : className)
        out += (c.isLetterOrNumber() && c.unicode() < 0x80) || c == u'_' || c == u'-' ? c : QChar(u'_');
    return out.isEmpty() ? QStringLiteral("_") : out;
}

} // namespace

// ---- fixed lists

const QList<QbeOperator> &QbeLogic::operators()
{
    // Each entry holds three strings, and its position is the index that chooseOperator and
    // appendOperator receive, so reordering changes what the combo and the menu insert.
    static const QList<QbeOperator> list = {
        {QStringLiteral("x=y"), QStringLiteral("Igual"), QStringLiteral("=")},
        {QStringLiteral("x<>y"), QStringLiteral("No Igual"), QStringLiteral("<>")},
        {QStringLiteral("x >y"), QStringLiteral("Mayor que"), QStringLiteral(">")},
        {QStringLiteral("x>= y"), QStringLiteral("Mayor o Igual que"), QStringLiteral(">= ")},
        {QStringLiteral("x< y"), QStringLiteral("Menor que"), QStringLiteral("< ")},
        {QStringLiteral("x<= y"), QStringLiteral("Menor o Igual que"), QStringLiteral("<= ")},
        {QStringLiteral("IS NULL"), QStringLiteral("Nulo"), QStringLiteral("IS NULL")},
        {QStringLiteral("IS NOT NULL"), QStringLiteral("No Nulo"), QStringLiteral("IS NOT NULL")},
        {QStringLiteral("x IN (a,b,c ... )"), QStringLiteral("Incluido en"), QStringLiteral("IN ( ) ")},
        {QStringLiteral("x between a and b"), QStringLiteral("Entre"), QStringLiteral("between    and")},
        {QStringLiteral("x not between a and b"), QStringLiteral("No este entre"), QStringLiteral("not between   and")},
        {QStringLiteral("x=y or x=z"), QStringLiteral("o"), QStringLiteral(" or ")},
        {QStringLiteral("expr()"), QStringLiteral("Expresion"), QStringLiteral("EXPR( )")},
        {QStringLiteral("x=y AND x=z"), QStringLiteral("y"), QStringLiteral(" and ")},
    };
    return list;
}

const QStringList &QbeLogic::dateFormats()
{
    // holdsAnyPlaceholder treats a criterion equal to any of these, ignoring case, as an unfilled
    // placeholder.
    static const QStringList list = {"mm/dd/yyyy", "dd/mm/yyyy", "yyyy/mm/dd", "yyyy-mm-dd",
                                     "yyyy/mmm/dd", "yyyy-mmm-dd", "yyyymmdd", "yyyyddmm"};
    return list;
}

const QString &QbeLogic::statusLetters()
{
    // Letter k belongs to caption k of statusCaptions; lettersOf depends on the two lists staying
    // in the same order.
    static const QString letters = QStringLiteral("AIPJBR");
    return letters;
}

const QStringList &QbeLogic::statusCaptions()
{
    static const QStringList list = {"Activos", "Inactivos", "Pensionados", "Jubilados", "Beneficiarios", "Retirados"};
    return list;
}

const QStringList &QbeLogic::contractLabels()
{
    // Parallel to contractColumns, 20 entries each: value k of valoresContr is checked against
    // column k, and label k names it in errors.
    static const QStringList list = {
        QStringLiteral("Cargo"), QStringLiteral("Centro de Costo"), QStringLiteral("Centro de Trabajo"),
        QStringLiteral("Area de Riesgo"), QStringLiteral("Grupo de Prototipos"), QStringLiteral("Clase de Nómina"),
        QStringLiteral("Tipo de Contrato"), QStringLiteral("Tipo de Salario"), QStringLiteral("Forma de Pago"),
        QStringLiteral("Arbol"), QStringLiteral("Identificador de Arbol"), QStringLiteral("Código Nivel 1"),
        QStringLiteral("Código Nivel 2"), QStringLiteral("Código Nivel 3"), QStringLiteral("Código Nivel 4"),
        QStringLiteral("Código Nivel 5"), QStringLiteral("Código Nivel 6"), QStringLiteral("Código Nivel 7"),
        QStringLiteral("Dependencia"), QStringLiteral("Fecha de Contrato")};
    return list;
}

const QStringList &QbeLogic::contractColumns()
{
    static const QStringList list = {"COD_CARG", "COD_CCOS", "COD_CENP", "COD_AREA", "COD_GPRO", "COD_TNOM", "TIP_CONT",
                                     "TIP_SALA", "FOR_PAGO", "COD_ARBO", "IDE_ARBO", "COD_NIV1", "COD_NIV2", "COD_NIV3",
                                     "COD_NIV4", "COD_NIV5", "COD_NIV6", "COD_NIV7", "RMT_NIVE", "FEC_INGR"};
    return list;
}

const QStringList &QbeLogic::personalLabels()
{
    static const QStringList list = {
        QStringLiteral("Nombres"), QStringLiteral("Apellidos"), QStringLiteral("Tipo de Documento"),
        QStringLiteral("Código Interno"), QStringLiteral("Sexo"), QStringLiteral("Nacionalidad"),
        QStringLiteral("Fecha de Nacimiento"), QStringLiteral("Estado Civil"), QStringLiteral("Nro. Documento")};
    return list;
}

const QStringList &QbeLogic::personalColumns()
{
    // Parallel to personalLabels, 9 entries each, in the order of valoresEmple.
    static const QStringList list = {"NOM_EMPL", "APE_EMPL", "TIP_DOCU", "COD_INTE", "SEX_EMPL",
                                     "NAC_IONA", "FEC_NACI", "EST_CIVI", "REL_EMPL"};
    return list;
}

// ---- the run

void QbeLogic::start(const TListaArCampos &campos, qint16 cantCampos, const QString &formatoFecha)
{
    // Both formats start equal. setFormatoFecha later changes only m_formatoFecha, while
    // m_formatoSesion stays the placeholder and the format the SQL is built with.
    m_formatoFecha = formatoFecha;
    m_formatoSesion = formatoFecha;
    // Clamps the count to [0, campos.size()]: a negative count gives no rows, and one that is too
    // large takes every descriptor.
    const int n = std::max(0, std::min(int(cantCampos), int(campos.size())));
    m_campos = campos.mid(0, n);
    m_rows.clear();
    for (const TArCampos &c : std::as_const(m_campos)) {
        QbeCriteriaRow row{c.lStDescCampo, c.lStValoCampo, c.lStTipoCampo, c.lStNombCampo};
        // An empty date criterion shows the session format as its placeholder.
        if (isDate(row) && row.criterion.isEmpty())
            row.criterion = m_formatoSesion;
        m_rows.append(row);
    }
    // The ordering never carries over from an earlier run.
    m_orden.clear();
}

void QbeLogic::setFormatoFecha(const QString &format)
{
    QString f = format;
    // Every '&' is dropped; for example "dd/&mm/yyyy" becomes "dd/mm/yyyy".
    f.remove(u'&');
    m_formatoFecha = f;
}

void QbeLogic::limpiar()
{
    // Date rows go back to the placeholder and the others to empty. The ordering is left as it is.
    for (QbeCriteriaRow &row : m_rows)
        row.criterion = isDate(row) ? m_formatoSesion : QString();
}

bool QbeLogic::isDateRow(int row) const
{
    return row >= 0 && row < m_rows.size() && isDate(m_rows.at(row));
}

// An out-of-range row, an empty criterion or one that is only the placeholder gets `text` in its
// place. Otherwise `text` is appended in quotes: current "between" with text "T" gives "between
// 'T'".
QString QbeLogic::criterionWithDate(int row, const QString &text) const
{
    if (row < 0 || row >= m_rows.size())
        return text;
    const QString current = m_rows.at(row).criterion;
    if (current.trimmed().isEmpty() || current.trimmed().compare(m_formatoSesion, Qt::CaseInsensitive) == 0)
        return text;
    return current + QStringLiteral(" '") + text + u'\'';
}

// Returns the first row whose description contains `text`, ignoring case; an empty `text` matches
// nothing and gives -1.
int QbeLogic::findRow(const QString &text) const
{
    if (text.isEmpty())
        return -1;
    const QString needle = text.toLower();
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).description.toLower().contains(needle))
            return i;
    }
    return -1;
}

// ---- acceptance

QString QbeLogic::restrictedText()
{
    return QStringLiteral("Query Restringido a Filtrar Siempre");
}

QString QbeLogic::askAllText()
{
    return QStringLiteral("Consulta Todos los Registros ?");
}

// campos is passed non-const to AsignarSQL, so check() hands it a scratch copy, while a caller
// that wants its descriptors written passes its own list.
QString QbeLogic::buildCondition(TListaArCampos &campos) const
{
    QString condition;
    AsignarSQL(m_rows, campos, qint16(m_rows.size()), m_clausulaWhere, m_tabla, m_formatoSesion, m_orden, condition);
    return condition;
}

QbeLogic::Check QbeLogic::check(bool filtersChecked) const
{
    Check result;
    QString criteriaOnly;
    try {
        // Works on a copy so that checking leaves m_campos as it was.
        TListaArCampos scratch = m_campos;
        result.condition = buildCondition(scratch);
        // Emptiness is judged on the criteria alone: an ordering selects every row all the same.
        AsignarSQL(m_rows, scratch, qint16(m_rows.size()), 1, m_tabla, m_formatoSesion, {}, criteriaOnly);
        // Runs inside the same try, so a refused filter value gives the same Refused verdict as a
        // refused criterion.
        checkFilters();
    } catch (const brisel::Exception &e) {
        // Any brisel::Exception gives Refused, with its message and no condition.
        result.verdict = Verdict::Refused;
        result.message = e.message();
        result.condition.clear();
        return result;
    }
    // Restricted is tested before AskAll: with restriction on and only an ordering set,
    // criteriaOnly is empty and the run is refused even when filters are checked. AskAll needs
    // empty criteria and no checked filters.
    const bool empty = criteriaOnly.trimmed().isEmpty();
    if (m_restringe && empty) {
        result.verdict = Verdict::Restricted;
        result.message = restrictedText();
        result.condition.clear();
    } else if (!filtersChecked && empty) {
        result.verdict = Verdict::AskAll;
        result.message = askAllText();
    }
    return result;
}

void QbeLogic::checkFilters() const
{
    // Built here exactly as the selection button will build them, so a value the button would refuse
    // keeps the dialog open instead of reaching the screen's dataset.
    auto check = [&](bool on, const QStringList &values, const QString &table, const QStringList &columns,
                     const QStringList &labels) {
        if (!on)
            return;
        // Stops at the shorter of the value and column lists, and passes k+1 as the 1-based
        // position.
        for (int k = 0; k < values.size() && k < columns.size(); ++k)
            qbeFilterCondition(table + u'.' + columns.at(k), values.at(k), m_formatoSesion, k + 1, labels.value(k));
    };
    // Contract values are qualified with NM_CONTR and personal values with BI_EMPLE.
    check(filtroContr, valoresContr, QStringLiteral("NM_CONTR"), contractColumns(), contractLabels());
    check(filtroEmple, valoresEmple, QStringLiteral("BI_EMPLE"), personalColumns(), personalLabels());
}

// ---- ordering

QString QbeLogic::orderItem(const QString &field, bool descending)
{
    // Items look like "COD_CARG - ASC", and orderField takes them apart again.
    return field + (descending ? QStringLiteral(" - DESC") : QStringLiteral(" - ASC"));
}

// Chops the 6 or 7 characters of the suffix: "COD_CARG - DESC" gives "COD_CARG". An item with
// neither suffix gives an empty field, which callers treat as unusable.
QString QbeLogic::orderField(const QString &item)
{
    if (item.endsWith(QLatin1String(" - ASC")))
        return item.chopped(6);
    if (item.endsWith(QLatin1String(" - DESC")))
        return item.chopped(7);
    return {};
}

bool QbeLogic::addOrder(const QString &field, bool descending)
{
    if (field.trimmed().isEmpty())
        return false;
    // A field already listed, compared ignoring case, is refused even with the other direction;
    // setOrderDirection is how the direction changes.
    for (const QString &item : std::as_const(m_orden)) {
        if (orderField(item).compare(field, Qt::CaseInsensitive) == 0)
            return false;
    }
    m_orden.append(orderItem(field, descending));
    return true;
}

void QbeLogic::setOrderDirection(int index, bool descending)
{
    if (index < 0 || index >= m_orden.size())
        return;
    const QString field = orderField(m_orden.at(index));
    if (!field.isEmpty())
        m_orden[index] = orderItem(field, descending);
}

int QbeLogic::moveOrderUp(int index)
{
    // Returns the item's new index so the caller can select it again; the first item or an
    // out-of-range index comes back unchanged. Index 2 of three items swaps with 1 and returns 1.
    if (index <= 0 || index >= m_orden.size())
        return index;
    m_orden.swapItemsAt(index, index - 1);
    return index - 1;
}

int QbeLogic::moveOrderDown(int index)
{
    // The last item, or an index out of range, is returned unchanged.
    if (index < 0 || index + 1 >= m_orden.size())
        return index;
    m_orden.swapItemsAt(index, index + 1);
    return index + 1;
}

void QbeLogic::removeOrder(int index)
{
    if (index >= 0 && index < m_orden.size())
        m_orden.removeAt(index);
}

// ---- filters

QString QbeLogic::lettersOf(const QList<bool> &checked)
{
    QString out;
    // Extra flags past the six letters are ignored: {true,false,true} gives "AP".
    for (int k = 0; k < statusLetters().size() && k < checked.size(); ++k) {
        if (checked.at(k))
            out += statusLetters().at(k);
    }
    return out;
}

void QbeLogic::settleFilters()
{
    // A filter stays on only when it is switched on and holds at least one non-blank value. When
    // it ends up off, its values are cleared so nothing stale goes back to the caller.
    auto settle = [](bool &on, QStringList &values) {
        const bool any = std::any_of(values.cbegin(), values.cend(), [](const QString &v) { return !v.trimmed().isEmpty(); });
        on = on && any;
        if (!on) {
            for (QString &v : values)
                v.clear();
        }
    };
    settle(filtroContr, valoresContr);
    settle(filtroEmple, valoresEmple);
}

// ---- saved selections

QString QbeLogic::cleanCriterion(const QString &text)
{
    // "\r\n" is replaced first so it becomes one space, not two: "a\r\nb" gives "a b".
    QString out = text;
    out.replace(QLatin1String("\r\n"), QLatin1String(" "));
    out.replace(u'\r', u' ');
    out.replace(u'\n', u' ');
    return out.trimmed();
}

QString QbeLogic::folder() const
{
    // Callers check this path for emptiness, so confinedPath may give an empty string.
    return brisel::confinedPath(brisel::consultasFolder(), safeFolderName(m_nameOwner));
}

QStringList QbeLogic::readHistory()
{
    // Both lists are rebuilt together so that index k names the same selection in each.
    m_history.clear();
    m_files.clear();
    const QDir dir(folder());
    // A screen's folder that is a link is not the screen's own: no history is read through it.
    if (!folder().isEmpty() && dir.exists() && !QFileInfo(folder()).isSymLink()) {
        // Takes only regular files that are not links, matching "*.vqd", sorted by name.
        const QStringList files = dir.entryList({QStringLiteral("*") + kExtension}, QDir::Files | QDir::NoSymLinks, QDir::Name);
        for (const QString &f : files) {
            // Removes ".vqd" and skips files whose remaining name fails isValidName, such as one
            // that starts with a dot.
            if (!isValidName(f.chopped(4)))
                continue;
            m_files.append(f);
            m_history.append(f.chopped(4));
        }
    }
    // nuevaConsulta numbers a new selection from this count plus one.
    m_consultas = int(m_history.size());
    return m_history;
}

QString QbeLogic::fileOf(const QString &name) const
{
    // A listed name maps to its file as found on disk. Any other name maps to a confined path
    // built from the name.
    const int k = int(m_history.indexOf(name));
    if (k >= 0)
        return folder() + u'/' + m_files.at(k);
    if (folder().isEmpty())
        return {};
    return brisel::confinedPath(folder(), name + kExtension);
}

bool QbeLogic::isValidName(const QString &name)
{
    // The name must not be blank, must have no surrounding spaces, no leading dot and no "..",
    // must be at most 200 characters, and must hold no forbidden character.
    return !name.trimmed().isEmpty() && name == name.trimmed() && !name.startsWith(u'.')
        && !name.contains(QLatin1String("..")) && name.size() <= 200 && std::none_of(name.cbegin(), name.cend(), forbiddenInName);
}

void QbeLogic::checkFolder() const
{
    const QString dirPath = folder();
    // An empty folder path, or a folder that is a link, stops every load, save and rename.
    if (dirPath.isEmpty() || QFileInfo(dirPath).isSymLink())
        throw brisel::IOError(QStringLiteral("La carpeta de consultas %1 no es válida").arg(dirPath));
}

void QbeLogic::save(const QString &path) const
{
    // Starts from empty content. The SQL section is keyed by field reference, and rows with an
    // empty cleaned criterion or an empty reference are left out. ORDER keys are "0", "1" and so
    // on, in list order.
    writeSelectionFile(path, {}, [this](brisel::IniFile &ini) {
        for (const QbeCriteriaRow &row : m_rows) {
            const QString value = cleanCriterion(row.criterion);
            if (!value.isEmpty() && !row.fieldReference.trimmed().isEmpty())
                ini.writeString(QStringLiteral("SQL"), row.fieldReference, value);
        }
        for (int k = 0; k < m_orden.size(); ++k)
            ini.writeString(QStringLiteral("ORDER"), QString::number(k), m_orden.at(k));
    });
}

QString QbeLogic::nuevaConsulta()
{
    const QString dirPath = folder();
    // mkpath also creates missing parent folders.
    if (dirPath.isEmpty() || !QDir().mkpath(dirPath))
        throw brisel::IOError(QStringLiteral("No se pudo crear la carpeta de consultas %1").arg(dirPath));
    checkFolder();
    // What is saved must load again: a criterion past the limits is not written.
    for (int i = 0; i < m_rows.size(); ++i) {
        // Checked before any file is created; the row number in the error is 1-based.
        if (const QString tooBig = qbeCriterionLimitError(cleanCriterion(m_rows.at(i).criterion)); !tooBig.isEmpty())
            throw QbeCriterionError(i + 1, m_rows.at(i).description, tooBig);
    }
    // With three listed selections the first name tried is SQL004; a taken name moves on to
    // SQL005. Numbers past 999 simply take more digits.
    int number = m_consultas + 1;
    QString name;
    QString path;
    // A name already taken is skipped: a saved selection is never overwritten.
    for (;; ++number) {
        name = QStringLiteral("SQL%1").arg(number, 3, 10, QLatin1Char('0'));
        const bool taken = std::any_of(m_history.cbegin(), m_history.cend(),
                                       [&](const QString &h) { return h.compare(name, Qt::CaseInsensitive) == 0; });
        path = dirPath + u'/' + name + kExtension;
        // A name is skipped when it is in the history (ignoring case), when the file exists, or
        // when a link stands there, even one that points nowhere.
        if (taken || QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            continue;
        QFile file(path);
        // NewOnly fails if the file appeared since the check. The loop then moves on if the file
        // now exists and throws on any other failure.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
        if (!QFileInfo::exists(path))
            throw brisel::IOError(QStringLiteral("No se pudo guardar la consulta %1: %2").arg(name, file.errorString()));
    }
    // The file was created empty above; if saving throws, it is removed so that no empty selection
    // remains.
    try {
        save(path);
    } catch (...) {
        QFile::remove(path);
        throw;
    }
    // The counter takes the number actually used, so names skipped on the way are not tried again.
    m_consultas = number;
    m_history.append(name);
    m_files.append(name + kExtension);
    return name;
}

void QbeLogic::cargarConsulta(const QString &name)
{
    // The name is validated before it is used to build a path.
    if (!isValidName(name))
        throw brisel::IOError(QStringLiteral("El nombre \"%1\" no es válido para una consulta").arg(name));
    checkFolder();
    const QString path = fileOf(name);
    // A link at the path gets past this test but is refused by readSelectionFile.
    if (path.isEmpty() || !(QFileInfo::exists(path) || QFileInfo(path).isSymLink()))
        throw brisel::IOError(QStringLiteral("No se encontró la consulta %1").arg(name));
    const QByteArray bytes = readSelectionFile(path, name);

    // Everything is read and checked on a private copy of the bytes read: a refused file changes
    // neither the rows, nor the ordering, nor the file.
    QTemporaryFile copy; // private and removed; the selections folder may be read-only
    // The copy lives in the system's temporary folder, because the selections folder may be
    // read-only.
    if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush())
        throw brisel::IOError(QStringLiteral("No se pudo leer la consulta %1").arg(name));
    copy.close();
    // Edits go to copies of the rows and the ordering; m_rows and m_orden change only at the end.
    QList<QbeCriteriaRow> rows = m_rows;
    QList<std::pair<QString, QString>> cleaned;
    QStringList orden;
    {
        const brisel::IniFile ini(copy.fileName());
        const QString sql = QStringLiteral("SQL");
        for (int i = 0; i < rows.size(); ++i) {
            QbeCriteriaRow &row = rows[i];
            const QString key = row.fieldReference;
            // A row without a field reference cannot be looked up and is cleared.
            if (key.trimmed().isEmpty()) {
                row.criterion.clear();
                continue;
            }
            // `present` tells a missing key from a stored one, so only stored keys are rewritten.
            const bool present = ini.valueExists(sql, key);
            const QString raw = ini.readString(sql, key);
            // The limit applies to the raw text, before cleaning.
            if (const QString tooBig = qbeCriterionLimitError(raw); !tooBig.isEmpty())
                throw brisel::IOError(QStringLiteral("La consulta %1 no se cargó: fila %2 (%3): %4").arg(name).arg(i + 1).arg(row.description, tooBig));
            QString value = cleanCriterion(raw);
            // A date criterion saved while it still held a placeholder takes this run's placeholder.
            if (isDate(row) && holdsAnyPlaceholder(value, m_formatoSesion)
                && value.compare(m_formatoSesion, Qt::CaseInsensitive) != 0)
                value = m_formatoSesion;
            // Keys whose stored text changes after cleaning or placeholder replacement are
            // collected to be written back.
            if (present && value != raw)
                cleaned.append({key, value});
            row.criterion = value;
        }
        const QString orderSection = QStringLiteral("ORDER");
        // Entries come in the order ini.keys gives. A bad suffix, a field the screen lacks or a
        // field already listed is skipped, and a kept entry takes the row's own spelling:
        // "cod_carg - DESC" becomes "COD_CARG - DESC".
        for (const QString &key : ini.keys(orderSection)) {
            const QString item = ini.readString(orderSection, key).trimmed();
            const QString field = orderField(item);
            if (field.isEmpty())
                continue;
            // Only the screen's own fields may be ordered by, once each.
            const auto row = std::find_if(rows.cbegin(), rows.cend(), [&](const QbeCriteriaRow &r) {
                return r.fieldReference.compare(field, Qt::CaseInsensitive) == 0;
            });
            const bool listed = std::any_of(orden.cbegin(), orden.cend(), [&](const QString &o) {
                return orderField(o).compare(field, Qt::CaseInsensitive) == 0;
            });
            if (row != rows.cend() && !listed)
                orden.append(orderItem(row->fieldReference, item.endsWith(QLatin1String(" - DESC"))));
        }
    }
    if (!cleaned.isEmpty()) {
        // The rewrite starts from the bytes just read, so only the cleaned SQL keys change.
        writeSelectionFile(path, bytes, [&](brisel::IniFile &ini) {
            for (const auto &[key, value] : std::as_const(cleaned))
                ini.writeString(QStringLiteral("SQL"), key, value);
        });
    }
    // Reached only when every step above succeeded.
    m_rows = rows;
    m_orden = orden;
}

bool QbeLogic::borrarConsulta(const QString &name)
{
    const QString path = fileOf(name);
    // When the remove fails, false is returned and the lists and counter stay as they were.
    if (path.isEmpty() || !QFile::remove(path))
        return false;
    const int k = int(m_history.indexOf(name));
    if (k >= 0) {
        m_history.removeAt(k);
        m_files.removeAt(k);
    }
    // The counter drops on every removal that succeeds; nuevaConsulta skips names already taken,
    // so a number freed this way is reused only if its name is free.
    --m_consultas;
    return true;
}

QString QbeLogic::renombrarConsulta(const QString &name, const QString &newName)
{
    // Surrounding spaces are dropped. A name equal to the old one returns at once, and no file is
    // touched.
    const QString target = newName.trimmed();
    if (target == name)
        return name;
    if (target.isEmpty())
        throw brisel::IOError(QStringLiteral("El nombre de la consulta no puede quedar vacío"));
    if (!isValidName(name))
        throw brisel::IOError(QStringLiteral("El nombre \"%1\" no es válido para una consulta").arg(name));
    if (!isValidName(target))
        throw brisel::IOError(QStringLiteral("El nombre \"%1\" no es válido para una consulta").arg(target));
    checkFolder();
    const QString from = fileOf(name);
    if (!from.isEmpty() && QFileInfo(from).isSymLink())
        throw brisel::IOError(QStringLiteral("La consulta %1 no es un archivo de consulta").arg(name));
    const QString to = folder().isEmpty() ? QString() : brisel::confinedPath(folder(), target + kExtension);
    if (from.isEmpty() || to.isEmpty())
        throw brisel::IOError(QStringLiteral("El nombre \"%1\" no es válido para una consulta").arg(target));
    // The entry being renamed is left out of the comparison.
    const bool taken = std::any_of(m_history.cbegin(), m_history.cend(), [&](const QString &h) {
        return h != name && h.compare(target, Qt::CaseInsensitive) == 0;
    });
    if (taken || QFileInfo::exists(to) || QFileInfo(to).isSymLink())
        throw brisel::IOError(QStringLiteral("Ya existe una consulta llamada \"%1\"").arg(target));
    // QFile::rename does not overwrite an existing file, so a target that appears after the check
    // makes the rename fail.
    if (!QFile::rename(from, to))
        throw brisel::IOError(QStringLiteral("No se pudo renombrar la consulta \"%1\" como \"%2\"").arg(name, target));
    // The renamed entry keeps its place in both lists.
    const int k = int(m_history.indexOf(name));
    if (k >= 0) {
        m_history[k] = target;
        m_files[k] = target + kExtension;
    }
    return target;
}

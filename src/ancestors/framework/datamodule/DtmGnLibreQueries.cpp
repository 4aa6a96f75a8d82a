// The data module's re-query of parameterised datasets and its pieces of SQL text. Clauses are found
// by the statement analysis (top level only, never inside literals or subqueries), and an ordering is
// taken only as a list of column references, so that no text of a caller reaches the engine as SQL.
#include "ancestors/framework/datamodule/DtmGnLibre.h"

#include "components/controls/BriselDBgrid.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SQuery.h"
#include "platform/core/ApplicationForms.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/data/DataSetModel.h"
#include "platform/data/DataValues.h"
#include "platform/data/Field.h"
#include "platform/sql/SqlStatement.h"
#include "platform/sql/SqlText.h"

#include <QWidget>

namespace {

using brisel::FieldType;

// An item as the value of a parameter of the declared type.
QVariant asParameterValue(FieldType declared, const QVariant &item)
{
    // Text items are trimmed and parsed by the platform's conversions; other items are converted
    // by QVariant. The small integer declared types all become qint32, and LongWord becomes
    // qint64.
    const bool text = item.metaType().id() == QMetaType::QString;
    switch (declared) {
    case FieldType::String:
        return item.toString();
    case FieldType::SmallInt:
        return QVariant::fromValue(qint16(text ? brisel::StrToInt(item.toString().trimmed()) : item.toInt()));
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::ShortInt:
    case FieldType::Byte:
        return QVariant::fromValue(qint32(text ? brisel::StrToInt(item.toString().trimmed()) : item.toInt()));
    case FieldType::LongWord:
        return QVariant::fromValue(qint64(text ? brisel::StrToInt(item.toString().trimmed()) : item.toLongLong()));
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::Single:
        return text ? brisel::StrToFloat(item.toString().trimmed()) : item.toDouble();
    case FieldType::Date:
        return text ? brisel::StrToDate(item.toString().trimmed()) : item.toDate();
    case FieldType::DateTime:
        return text ? brisel::StrToDateTime(item.toString().trimmed()) : item.toDateTime();
    default:
        break;
    }
    // Any other declared type goes by the item's own type.
    switch (item.metaType().id()) {
    // When the declared type has no case above, Short is kept as it is and the other listed
    // integer kinds become qint32. A QDate becomes the QDateTime at the start of its day, and any
    // unlisted type, LongLong among them, passes through unchanged.
    case QMetaType::Short:
        return item;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Char:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QVariant::fromValue(qint32(item.toInt()));
    case QMetaType::Float:
    case QMetaType::Double:
        return item.toDouble();
    case QMetaType::QDate:
        return item.toDate().startOfDay();
    case QMetaType::QString:
        return item.toString();
    default:
        return item;
    }
}

// Two null values count as equal, and a null value never equals a non-null one. Otherwise
// QVariant::compare decides, so numbers of different types with the same value match.
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (brisel::isNullValue(a) || brisel::isNullValue(b))
        return brisel::isNullValue(a) && brisel::isNullValue(b);
    return QVariant::compare(a, b) == QPartialOrdering::Equivalent;
}

template <typename D>
void reQuery(D *dataSet, const QVariantList &items, bool force)
{
    if (!dataSet)
        throw brisel::Exception(QStringLiteral("ReConsultar: no se indicó la consulta."));
    brisel::ParamList &params = dataSet->params();
    // More values than parameters is refused. With fewer values, the trailing parameters keep
    // their current values.
    if (items.size() > params.count())
        throw brisel::Exception(QStringLiteral("ReConsultar: la consulta %1 tiene %2 parámetros y se recibieron %3 valores.")
                                    .arg(dataSet->objectName())
                                    .arg(params.count())
                                    .arg(items.size()));
    // The new values first, so that a refusal leaves the dataset as it was.
    QVariantList values;
    // The dataset reopens when it is closed, when forced, when a value differs from the current
    // one, or when an item is null; a null item keeps the current value but still forces the
    // reopen.
    bool reopen = !dataSet->active() || force;
    for (int i = 0; i < params.count(); ++i) {
        if (i >= items.size() || brisel::isNullValue(items.at(i))) {
            values << params[i].value;
            if (i < items.size())
                reopen = true;
            continue;
        }
        const QVariant value = asParameterValue(params[i].type, items.at(i));
        if (!sameValue(value, params[i].value))
            reopen = true;
        values << value;
    }
    if (reopen) {
        // The check runs before close, so a parameter that would stay null throws while the
        // dataset is still as it was. Example: parameters A=1 and B=2 on an open dataset with
        // items [1] change nothing.
        for (int i = 0; i < values.size(); ++i) {
            if (brisel::isNullValue(values.at(i)))
                throw brisel::Exception(QStringLiteral("No se ha asignado el parámetro %1 de la consulta %2").arg(i + 1).arg(dataSet->objectName()));
        }
        dataSet->close();
        for (int i = 0; i < values.size(); ++i)
            params[i].value = values.at(i);
        dataSet->open();
    }
    // The cursor moves to the first row even when nothing was reopened.
    if (dataSet->active() && !dataSet->isEmpty())
        dataSet->first();
}

// An ORDER BY list the caller may give: column names, alias.name or column numbers, each with an
// optional ASC or DESC.
bool isOrderingList(const QString &list)
{
    // Each comma-separated item needs one or two words, and a second word must be ASC or DESC in
    // any case. The first word is a positive column number, or one or two dotted identifiers. "2
    // DESC, t.name" passes; "a," and "name DESC NULLS" fail.
    const QStringList items = list.split(u',');
    for (const QString &item : items) {
        const QStringList words = item.simplified().split(u' ', Qt::SkipEmptyParts);
        if (words.isEmpty() || words.size() > 2)
            return false;
        if (words.size() == 2 && words.at(1).compare(QLatin1String("ASC"), Qt::CaseInsensitive) != 0
            && words.at(1).compare(QLatin1String("DESC"), Qt::CaseInsensitive) != 0)
            return false;
        const QString &ref = words.at(0);
        bool number = false;
        const int position = ref.toInt(&number);
        // The leading-digit test keeps "+3", which toInt accepts, from counting as a column
        // number.
        if (number && position > 0 && ref.at(0).isDigit())
            continue;
        const QStringList parts = ref.split(u'.');
        if (parts.size() > 2)
            return false;
        for (const QString &part : parts) {
            if (!brisel::sql::isValidIdentifier(part))
                return false;
        }
    }
    return true;
}

} // namespace

// Without pBoForzar, an open dataset reopens only when a given value changes or is null.
void TDtmGnLibre::ReConsultar(SClientDataSet *pDataSet, const QVariantList &pValores) { reQuery(pDataSet, pValores, false); }
void TDtmGnLibre::ReConsultar(SClientDataSet *pDataSet, const QVariantList &pValores, bool pBoForzar) { reQuery(pDataSet, pValores, pBoForzar); }
void TDtmGnLibre::ReConsultar(SQuery *pDataSet, const QVariantList &pValores) { reQuery(pDataSet, pValores, false); }
void TDtmGnLibre::ReConsultar(SQuery *pDataSet, const QVariantList &pValores, bool pBoForzar) { reQuery(pDataSet, pValores, pBoForzar); }

QString TDtmGnLibre::SentenciaWhere(SClientDataSet *pQry)
{
    if (!pQry)
        return {};
    const brisel::sql::SqlStatement statement(pQry->commandText());
    // A null dataset gives an empty string, and an unanalysable command throws with the dataset's
    // name and the analysis error.
    if (!statement.isValid())
        throw brisel::Exception(QStringLiteral("%1: %2").arg(pQry->objectName(), statement.errorText()));
    return statement.whereClause().of(statement.text());
}

void TDtmGnLibre::VerOrden(SQuery *pQuery, const QString &pStFiltro)
{
    if (!pQuery)
        return;
    const QString ordering = pStFiltro.trimmed();
    // Validation runs before close, so a rejected ordering leaves the query open with its old
    // text. An empty ordering skips validation.
    if (!ordering.isEmpty() && !isOrderingList(ordering))
        throw brisel::Exception(QStringLiteral("El orden \"%1\" no es válido: se esperan columnas o números de columna separados por comas, "
                                               "cada uno con ASC o DESC si se desea.")
                                    .arg(ordering));
    const QString text = brisel::sql::replaceOrderBy(pQuery->sqlText(), ordering);
    pQuery->close();
    pQuery->sql()->setText(text);
    pQuery->open();
}

brisel::DataSet *TDtmGnLibre::BuscarDataset(brisel::DataSet *pDataset)
{
    if (!pDataset || !pDataset->parent())
        return pDataset;
    // A dataset is looked up again only when its owner's name holds an underscore. Forms, then
    // data modules, are searched for an owner of that name, ignoring case, and the first
    // descendant dataset of the same name is returned. Otherwise the argument comes back.
    const QString ownerName = pDataset->parent()->objectName();
    if (!ownerName.contains(u'_'))
        return pDataset;
    QList<QObject *> candidates;
    for (QWidget *form : brisel::applicationForms())
        candidates << form;
    for (brisel::DataModule *module : brisel::DataModule::applicationDataModules())
        candidates << module;
    for (QObject *owner : std::as_const(candidates)) {
        if (owner->objectName().compare(ownerName, Qt::CaseInsensitive) != 0)
            continue;
        for (brisel::DataSet *found : owner->findChildren<brisel::DataSet *>()) {
            if (found->objectName().compare(pDataset->objectName(), Qt::CaseInsensitive) == 0)
                return found;
        }
    }
    return pDataset;
}

qint32 TDtmGnLibre::NumeroColumna(TBriselDBgrid *Grilla, const QString &NomCampo)
{
    // A null grid or model counts as no columns. The first exact, case-sensitive field name match
    // wins, and no match throws ListIndexError.
    const int columns = Grilla && Grilla->dataSetModel() ? Grilla->dataSetModel()->columnCount() : 0;
    for (int i = 0; i < columns; ++i) {
        if (const brisel::Field *field = Grilla->fieldAt(i); field && field->fieldName() == NomCampo)
            return i;
    }
    throw brisel::ListIndexError(QStringLiteral("List index out of bounds (-1)"));
}

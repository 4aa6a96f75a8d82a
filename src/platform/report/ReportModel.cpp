/*
 * Implements the report model: page sizes, query components that keep their parameters in step
 * with their SQL and store them in a definition node, and the report that owns components, finds
 * datasets, variables and functions, hands out unique names and evaluates expressions.
 * Report::evaluate builds a ReportContext at depth 0 and passes it to evaluateExpression. That
 * evaluator calls back into the context for fields (looked up through findDataSet and opened on
 * first read), bare names (built-ins, variables, then the onGetValue callback) and functions.
 * ReportQuery::load reads every child first, then calls SetSQL, then lays the stored parameters
 * over the ones the text produced.
 */
#include "platform/report/ReportModel.h"

#include "platform/core/Clock.h"
#include "platform/data/Params.h"
#include "platform/report/ReportExpression.h"
#include "platform/report/ReportLimits.h"
#include "platform/report/ReportXml.h"

#include <QFont>
#include <QHash>
#include <QSet>
#include <QRegularExpression>
#include <mutex>

namespace brisel::report {

double Page::layoutWidth() const
{
    // Taking min and max makes the stored order of paper width and height irrelevant. Example: 210
    // x 297 in landscape gives a layout width of 297 and a layout height of 210.
    const double lo = qMin(paperWidth, paperHeight), hi = qMax(paperWidth, paperHeight);
    return orientation == Orientation::Landscape ? hi : lo;
}

double Page::layoutHeight() const
{
    const double lo = qMin(paperWidth, paperHeight), hi = qMax(paperWidth, paperHeight);
    return orientation == Orientation::Landscape ? lo : hi;
}

// ---- components

ReportComponent::~ReportComponent() = default;

// The base component stores no properties and reads none; subclasses override both.
void ReportComponent::save(XmlNode &) const {}
void ReportComponent::load(const XmlNode &) {}

QueryParam *ReportQuery::findParam(const QString &name)
{
    // Case-insensitive, first match wins; the pointer stays valid only until m_params is replaced
    // or grows.
    for (QueryParam &p : m_params)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

void ReportQuery::SetSQL(const QStringList &lines)
{
    m_sql = lines;
    // Every SQL change rebuilds the parameter list, so parameters whose mark left the text are
    // dropped here.
    OnChangeSQL();
}

void ReportQuery::OnChangeSQL()
{
    // Builds a new list in the order the marks appear. Names that differ only in case collapse to
    // the first. A name already present carries over its old entry (its stored spelling, type,
    // expression and value). Example: marks ":ID ... :id ... :FROM" with ID already known give [ID
    // (old), FROM (Unknown, empty)].
    QList<QueryParam> fresh;
    for (const QString &name : ParamList::namesInSql(m_sql.join(QLatin1Char('\n')))) {
        if (name.isEmpty())
            continue;
        bool seen = false;
        for (const QueryParam &f : fresh)
            seen = seen || f.name.compare(name, Qt::CaseInsensitive) == 0;
        if (seen)
            continue;
        if (const QueryParam *old = findParam(name))
            fresh << *old;
        else
            fresh << QueryParam{name, FieldType::Unknown, {}, {}};
    }
    m_params = fresh;
}

void ReportQuery::GetFieldList(QStringList &list)
{
    list.clear();
    // Does not open the source: a closed or missing source yields an empty list.
    if (ReportDataSource *src = dataSource(); src && src->isOpen())
        list = src->fieldNames();
}

namespace {

// The valueType attribute of a saved value. Any type not listed is saved as "string" through
// toString and comes back as text.
QString variantTypeName(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QDate: return QStringLiteral("date");
    case QMetaType::QTime: return QStringLiteral("time");
    case QMetaType::QDateTime: return QStringLiteral("datetime");
    case QMetaType::Bool: return QStringLiteral("bool");
    case QMetaType::Double: case QMetaType::Float: return QStringLiteral("float");
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::UInt: case QMetaType::ULongLong: return QStringLiteral("int");
    default: return QStringLiteral("string");
    }
}

// The counterpart of variantFrom: ISO dates and times with milliseconds, bools as "1"/"0", floats
// through numberText, everything else through toString.
QString variantText(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QDate: return v.toDate().toString(Qt::ISODate);
    case QMetaType::QTime: return v.toTime().toString(Qt::ISODateWithMs);
    case QMetaType::QDateTime: return v.toDateTime().toString(Qt::ISODateWithMs);
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double: case QMetaType::Float: return numberText(v.toDouble());
    default: return v.toString();
    }
}

// Reverses variantText for one valueType. An unparsable date, time or integer, a non-finite float
// or an unknown type throws ReportError showing at most 40 characters of the text. A bool never
// throws: only "1" is true.
QVariant variantFrom(const QString &type, const QString &text)
{
    auto bad = [&] { throw ReportError(QStringLiteral("valor de parámetro no válido: %1").arg(text.left(40))); };
    bool ok = true;
    if (type == QLatin1String("date")) {
        const QDate d = QDate::fromString(text, Qt::ISODate);
        if (!d.isValid()) bad();
        return d;
    }
    if (type == QLatin1String("time")) {
        const QTime t = QTime::fromString(text, Qt::ISODateWithMs);
        if (!t.isValid()) bad();
        return t;
    }
    if (type == QLatin1String("datetime")) {
        const QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!t.isValid()) bad();
        return t;
    }
    if (type == QLatin1String("bool"))
        return text == QLatin1String("1");
    if (type == QLatin1String("float")) {
        const double d = text.toDouble(&ok);
        if (!ok || !std::isfinite(d)) bad();
        return d;
    }
    if (type == QLatin1String("int")) {
        const qint64 n = text.toLongLong(&ok);
        if (!ok) bad();
        return n;
    }
    if (type != QLatin1String("string"))
        bad();
    return text;
}

} // namespace

void ReportQuery::save(XmlNode &node) const
{
    XmlNode &sql = node.addChild(QStringLiteral("sql"));
    sql.text = m_sql.join(QLatin1Char('\n'));
    for (const QueryParam &p : m_params) {
        XmlNode &n = node.addChild(QStringLiteral("param"));
        n.setAttribute(QStringLiteral("name"), p.name);
        n.setAttribute(QStringLiteral("type"), QString::number(int(p.type)));
        n.setAttribute(QStringLiteral("expression"), p.expression);
        // A null value writes neither valueType nor value, so load leaves it null instead of
        // turning it into an empty string.
        if (!p.value.isNull()) {
            n.setAttribute(QStringLiteral("valueType"), variantTypeName(p.value));
            n.setAttribute(QStringLiteral("value"), variantText(p.value));
        }
    }
}

void ReportQuery::load(const XmlNode &node)
{
    QStringList sql;
    QList<QueryParam> params;
    for (const XmlNode &c : node.children) {
        if (c.tag == QLatin1String("sql")) {
            // An empty sql node gives no lines rather than one empty line.
            sql = c.text.isEmpty() ? QStringList() : c.text.split(QLatin1Char('\n'));
        } else if (c.tag == QLatin1String("param")) {
            QueryParam p;
            p.name = c.attribute(QStringLiteral("name"));
            if (p.name.isEmpty())
                throw ReportError(QStringLiteral("parámetro sin nombre"));
            // The type must be a whole number from 0 to 100; negatives and fractions are refused
            // before the cast to FieldType.
            const double type = parseNumber(c, QStringLiteral("type"));
            if (type < 0 || type > 100 || type != std::floor(type))
                throw ReportError(QStringLiteral("tipo de parámetro no válido"));
            p.type = FieldType(int(type));
            p.expression = c.attribute(QStringLiteral("expression"));
            if (c.hasAttribute(QStringLiteral("value")))
                p.value = variantFrom(c.attribute(QStringLiteral("valueType"), QStringLiteral("string")), c.attribute(QStringLiteral("value")));
            params << p;
        } else {
            // Any unknown child refuses the whole component, so a definition with extra elements
            // does not load partly.
            throw ReportError(QStringLiteral("elemento desconocido: %1").arg(c.tag));
        }
    }
    // SetSQL runs before the overlay. Stored parameters that the text still names replace the
    // fresh entries in place. Those it no longer names are appended at the end; they are not
    // dropped.
    SetSQL(sql);
    // The stored parameters win over the ones the text made (types, expressions and values).
    for (const QueryParam &p : params) {
        if (QueryParam *mine = findParam(p.name))
            *mine = p;
        else
            m_params << p;
    }
}

// ---- report

namespace {

/// What expressions of a report read: its datasets, variables, callback and functions.
class ReportContext : public ExpressionContext {
public:
    // depth counts how many variable expressions are being evaluated inside one another.
    ReportContext(Report &r, int depth) : m_report(r), m_depth(depth) {}

    QVariant fieldValue(const QString &dataSet, const QString &field) override
    {
        // Registered adapters and dataset components are both found here; a closed source is
        // opened on its first field read, and a failure to open propagates.
        ReportDataSource *src = m_report.findDataSet(dataSet);
        if (!src)
            throw ReportError(QStringLiteral("conjunto de datos desconocido: %1").arg(dataSet));
        if (!src->isOpen())
            src->open();
        if (!src->hasField(field))
            throw ReportError(QStringLiteral("campo desconocido: %1.\"%2\"").arg(dataSet, field));
        return src->value(field);
    }

    bool nameValue(const QString &name, QVariant &value) override
    {
        // Lookup order: PAGE#, DATE and TIME first, so a variable of those names never shadows
        // them. Then a variable with an expression, then the callback, then a variable without an
        // expression (null). Anything else is unknown.
        if (name.compare(QLatin1String("PAGE#"), Qt::CaseInsensitive) == 0) {
            // Before preparation the page number is 0, which reads as 1.
            value = qMax(1, m_report.currentPage());
            return true;
        }
        if (name.compare(QLatin1String("DATE"), Qt::CaseInsensitive) == 0) {
            value = brisel::now().date();
            return true;
        }
        if (name.compare(QLatin1String("TIME"), Qt::CaseInsensitive) == 0) {
            value = brisel::now().time();
            return true;
        }
        if (const Variable *v = m_report.findVariable(name); v && !v->expression.trimmed().isEmpty()) {
            // Each nested variable evaluation adds one level. Variable A whose expression names B,
            // and B naming A, recurse until depth reaches 16 and throw here instead of overflowing
            // the stack.
            if (m_depth >= kMaxVariableDepth)
                throw ReportError(QStringLiteral("la variable %1 se refiere a sí misma").arg(name));
            ReportContext inner(m_report, m_depth + 1);
            value = evaluateExpression(v->expression, inner);
            return true;
        }
        if (m_report.onGetValue) {
            QVariant got;
            if (m_report.onGetValue(name, got)) {
                value = got;
                return true;
            }
        }
        if (m_report.findVariable(name)) {
            value = QVariant();
            return true;
        }
        return false;
    }

    const ReportFunction *function(const QString &name) override { return m_report.findFunction(name); }

private:
    Report &m_report;
    int m_depth;
};

} // namespace

Report::Report() { installFontSubstitutes(); }

Report::~Report()
{
    // Components may look at their report while they go.
    while (!m_components.empty()) {
        // Each component leaves the vector before it is destroyed, last added first, so while its
        // destructor runs the report's list holds only components still alive.
        std::unique_ptr<ReportComponent> c = std::move(m_components.back());
        m_components.pop_back();
        c.reset();
    }
}

void Report::clear()
{
    name.clear();
    pages.clear();
    variables.clear();
    dataSetNames.clear();
    // Same teardown as the destructor; registered datasets, functions and callbacks are not
    // touched.
    while (!m_components.empty()) {
        std::unique_ptr<ReportComponent> c = std::move(m_components.back());
        m_components.pop_back();
        c.reset();
    }
}

ReportComponent *Report::addComponent(std::unique_ptr<ReportComponent> component)
{
    if (!component)
        return nullptr;
    // Checked before the name is given, so a refused component is freed with its unique_ptr and
    // the report is unchanged.
    if (int(m_components.size()) >= kMaxComponents)
        throw ReportError(QStringLiteral("demasiados componentes"));
    // Clashes are case-insensitive. The new name comes from the class name without a leading 'T':
    // a class named "TQuery" would become "Query1" when that is free.
    if (component->name().isEmpty() || findComponent(component->name()))
        component->setName(uniqueName(component->className().startsWith(QLatin1Char('T')) ? component->className().mid(1)
                                                                                          : component->className()));
    ReportComponent *raw = component.get();
    m_components.push_back(std::move(component));
    // The component is told after it is already in the list, so findComponent can see it from
    // attachedTo.
    raw->attachedTo(this);
    return raw;
}

// A pointer the report does not hold is ignored. The component is detached and then freed when c
// leaves scope.
void Report::removeComponent(ReportComponent *component)
{
    for (auto it = m_components.begin(); it != m_components.end(); ++it) {
        if (it->get() == component) {
            std::unique_ptr<ReportComponent> c = std::move(*it);
            m_components.erase(it);
            c->attachedTo(nullptr);
            return;
        }
    }
}

ReportComponent *Report::findComponent(const QString &n) const
{
    for (const auto &c : m_components)
        if (c->name().compare(n, Qt::CaseInsensitive) == 0)
            return c.get();
    return nullptr;
}

void Report::registerDataSet(const QString &n, ReportDataSource *source)
{
    // Keys are upper-cased, so names match case-insensitively; a null source removes the name.
    if (source)
        m_dataSets.insert(n.toUpper(), source);
    else
        m_dataSets.remove(n.toUpper());
}

void Report::unregisterDataSet(const QString &n) { m_dataSets.remove(n.toUpper()); }

ReportDataSource *Report::findDataSet(const QString &n) const
{
    // A registered adapter wins over a component of the same name.
    if (ReportDataSource *s = m_dataSets.value(n.toUpper()))
        return s;
    if (ReportComponent *c = findComponent(n))
        return c->dataSource();
    return nullptr;
}

const Variable *Report::findVariable(const QString &n) const
{
    for (const Variable &v : variables)
        if (v.name.compare(n, Qt::CaseInsensitive) == 0)
            return &v;
    return nullptr;
}

void Report::addFunction(const QString &signature, const QString &category, const QString &description, ReportFunction::Callable call)
{
    // Accepts "function" or "procedure", an identifier and an optional list up to the first ")"; a
    // return type after it is ignored.
    static const QRegularExpression re(QStringLiteral(R"(^\s*(?:function|procedure)\s+([A-Za-z_][A-Za-z0-9_]*)\s*(?:\(([^)]*)\))?)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(signature);
    if (!m.hasMatch())
        throw ReportError(QStringLiteral("firma de función no válida: %1").arg(signature));
    ReportFunction f;
    f.name = m.captured(1);
    f.category = category;
    f.signature = signature;
    f.description = description;
    f.call = std::move(call);
    // "(pA, pB: T; pC: U)": names separated by "," and ";" before each type.
    const QString list = m.captured(2).trimmed();
    if (!list.isEmpty()) {
        // Example: "pA, pB: T; pC: U" splits into two groups with two and one names, so
        // argumentCount is 3.
        for (const QString &group : list.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString names = group.section(QLatin1Char(':'), 0, 0);
            f.argumentCount += int(names.split(QLatin1Char(','), Qt::SkipEmptyParts).size());
        }
    }
    // Re-registering a name replaces the old function and moves it to the end of the list.
    m_functions.removeIf([&](const ReportFunction &o) { return o.name.compare(f.name, Qt::CaseInsensitive) == 0; });
    m_functions << f;
}

const ReportFunction *Report::findFunction(const QString &n) const
{
    for (const ReportFunction &f : m_functions)
        if (f.name.compare(n, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

namespace {

// Every name a report already uses, upper-cased: the set that new names are checked against.
QSet<QString> usedNames(const QList<Page> &pages, const std::vector<std::unique_ptr<ReportComponent>> &components)
{
    // Variables are not included, so a generated name can equal a variable's name.
    QSet<QString> used;
    for (const Page &p : pages) {
        used.insert(p.name.toUpper());
        for (const Band &b : p.bands) {
            used.insert(b.name.toUpper());
            for (const ReportObject &o : b.objects)
                used.insert(o.name.toUpper());
        }
    }
    for (const auto &c : components)
        used.insert(c->name().toUpper());
    return used;
}

// Hands out names prefix + n from one set of used names; each prefix remembers where it stopped, so
// naming many objects reads the set once and tries each number once.
class NameGiver {
public:
    explicit NameGiver(QSet<QString> used) : m_used(std::move(used)) {}
    QString next(const QString &prefix)
    {
        // Counters start at 0 per upper-case prefix. Example: with MEMO1 and MEMO3 used,
        // next("Memo") gives Memo2, and the next call skips Memo3 and gives Memo4.
        int &n = m_next[prefix.toUpper()];
        for (;;) {
            const QString candidate = prefix + QString::number(++n);
            if (!m_used.contains(candidate.toUpper())) {
                m_used.insert(candidate.toUpper());
                return candidate;
            }
        }
    }

private:
    QSet<QString> m_used;
    QHash<QString, int> m_next;
};

} // namespace

QString Report::uniqueName(const QString &prefix) const
{
    // A fresh set each call reserves nothing: two calls with no object added in between return the
    // same name.
    return NameGiver(usedNames(pages, m_components)).next(prefix);
}

void Report::nameUnnamed()
{
    // One giver for the whole pass, so the names filled in here differ from each other as well as
    // from existing ones.
    NameGiver names(usedNames(pages, m_components));
    for (Page &p : pages) {
        if (p.name.isEmpty())
            p.name = names.next(QStringLiteral("Page"));
        for (Band &b : p.bands) {
            if (b.name.isEmpty())
                b.name = names.next(b.kind == BandKind::PageHeader ? QStringLiteral("PageHeader")
                                    : b.kind == BandKind::Header   ? QStringLiteral("Header")
                                                                   : QStringLiteral("MasterData"));
            for (ReportObject &o : b.objects)
                if (o.name.isEmpty())
                    o.name = names.next(o.kind == ObjectKind::Memo ? QStringLiteral("Memo") : QStringLiteral("Picture"));
        }
    }
}

QVariant Report::evaluate(const QString &expression, const QString &objectName)
{
    // Depth starts at 0 for the variable recursion limit. Any ReportError is rethrown with up to
    // 200 characters of the expression and the object name in front of the reason.
    ReportContext ctx(*this, 0);
    try {
        return evaluateExpression(expression, ctx);
    } catch (const ReportError &e) {
        throw ReportError(QStringLiteral("Error en la expresión \"%1\"%2: %3")
                              .arg(expression.left(200), objectName.isEmpty() ? QString() : QStringLiteral(" del objeto ") + objectName,
                                   e.message()));
    }
}

void installFontSubstitutes()
{
    // call_once runs the substitutions once per process, however many reports or threads call
    // this.
    static std::once_flag once;
    std::call_once(once, [] {
        QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
        QFont::insertSubstitution(QStringLiteral("Helvetica"), QStringLiteral("Liberation Sans"));
        QFont::insertSubstitution(QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"));
        QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
    });
}

} // namespace brisel::report

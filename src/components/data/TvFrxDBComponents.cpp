/*
 * Keeps a chain of holders whose newest member is the current one, and implements a report query
 * that runs its SQL through an owned client dataset on the application server. The query takes its
 * connection either from DataBase or from the current holder's DefaultDatabase, and it watches
 * that connection so it can fall back to the default when the connection is destroyed. Before each
 * report run it takes the connection again and closes, so the next open refills its parameters
 * from report expressions. A static object registers the query type with the report engine while
 * the library is loaded.
 */
#include "components/data/TvFrxDBComponents.h"

#include "platform/data/Field.h"
#include "platform/report/ReportExpression.h"
#include "platform/report/ReportRegistry.h"
#include "platform/sql/SqlText.h"
#include "platform/sql/StatementWords.h"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>

TTvFrxDBComponents *TvFrxDBComponents = nullptr;

// ---- holder

TTvFrxDBComponents::TTvFrxDBComponents(QObject *owner) : QObject(owner)
{
    // Pushes this holder onto the chain: the previous current holder is remembered, then this one
    // becomes current.
    FOldComponents = TvFrxDBComponents;
    TvFrxDBComponents = this;
}

TTvFrxDBComponents::~TTvFrxDBComponents()
{
    if (TvFrxDBComponents == this) {
        TvFrxDBComponents = FOldComponents;
        return;
    }
    // Not current: walk from the current holder to the one whose predecessor is this holder and
    // splice this one out. Example: A, B and C are built in turn and C is current; destroying B
    // sets C's predecessor to A.
    for (TTvFrxDBComponents *h = TvFrxDBComponents; h; h = h->FOldComponents) {
        if (h->FOldComponents == this) {
            h->FOldComponents = FOldComponents;
            return;
        }
    }
}

QString TTvFrxDBComponents::GetDescription() const { return QStringLiteral("Talvenor FrxDBComponents"); }

// ---- query

TTvFrxDataSet::TTvFrxDataSet() : FQuery(std::make_unique<SClientDataSet>())
{
    FQuery->setProviderName(QStringLiteral("DtsPTemporal"));
    m_source.setDataSet(FQuery.get());
    // The data source opens through setActive, so parameters are filled before each open it
    // triggers.
    m_source.setOpener([this] { setActive(true); });
    // Takes the current holder's default, so the query starts without a connection of its own.
    SetDataBase(nullptr);
    FLock = false;
    FStrings.clear();
}

TTvFrxDataSet::~TTvFrxDataSet()
{
    QObject::disconnect(m_watch);
}

QString TTvFrxDataSet::GetDescription() const { return QStringLiteral("Talvenor FrxDataset"); }

void TTvFrxDataSet::watch(brisel::RemoteConnection *connection)
{
    QObject::disconnect(m_watch);
    if (connection)
        m_watch = connect(connection, &QObject::destroyed, this, [this](QObject *gone) { Notification(gone, TOperation::opRemove); });
}

void TTvFrxDataSet::SetDataBase(brisel::RemoteConnection *connection)
{
    // Recorded before a null is replaced, so a default picked up here never counts as the query's
    // own.
    m_ownDataBase = connection != nullptr;
    if (!connection && TvFrxDBComponents)
        connection = TvFrxDBComponents->DefaultDatabase();
    FQuery->setRemoteServer(connection);
    // Read back from the query, so DataBase is whatever the remote server actually took.
    FDataBase = FQuery->remoteServer();
    watch(FDataBase);
}

void TTvFrxDataSet::DesignCreate(QObject *, int)
{
    SetDataBase(nullptr);
}

void TTvFrxDataSet::Loaded()
{
    ReportQuery::Loaded();
    if (FStreamedActive) {
        FStreamedActive = false;
        setActive(true);
    }
}

void TTvFrxDataSet::Notification(QObject *component, TOperation operation)
{
    // The watched pointer is already cleared while the connection is being destroyed, so the
    // connection we held is recognised by the notice itself.
    if (operation == TOperation::opRemove && component && m_watch) {
        QObject::disconnect(m_watch);
        SetDataBase(nullptr);
    }
}

void TTvFrxDataSet::BeforeStartReport()
{
    // An own connection is set again and stays own. If it was already destroyed, DataBase reads
    // null, so the default is taken and the query stops counting a connection as its own.
    SetDataBase(m_ownDataBase ? DataBase() : nullptr);
    if (FQuery->active())
        FQuery->close();
}

void TTvFrxDataSet::GetFieldList(QStringList &list)
{
    list.clear();
    // A closed query with blank SQL has nothing to describe, so the list stays empty.
    if (!FQuery->active() && FStrings.join(QString()).trimmed().isEmpty())
        return;
    if (!FQuery->active()) {
        // Only the structure is wanted: the server describes the statement's columns and sends no row.
        const QString text = FQuery->commandText();
        QString inner = text.trimmed();
        // A trailing semicolon would end the statement inside the parentheses of the wrapper built
        // below.
        while (inner.endsWith(QLatin1Char(';')))
            inner.chop(1);
        // Wrapped, the statement's own first word is no longer the first: it is checked here, as the
        // server checks a query sent as it stands, or a misspelt word comes back as the engine's text.
        const QString refused = brisel::sql::queryTextError(inner);
        if (!refused.isEmpty())
            throw brisel::DatabaseError(QStringLiteral("%1: Error en la sentencia SQL de la consulta: %2").arg(name(), refused));
        // Example: "SELECT A, B FROM T;" is sent as "SELECT * FROM (SELECT A, B FROM T" followed
        // by a line break and ") ESTRUCTURA WHERE 1 = 0". The line break keeps a trailing line
        // comment from hiding the parenthesis.
        FQuery->setCommandText(QStringLiteral("SELECT * FROM (") + inner + QStringLiteral("\n) ESTRUCTURA WHERE 1 = 0"));
        try {
            setActive(true);
            list = FQuery->fieldNames();
            setActive(false);
        } catch (...) {
            // On failure the original text is put back before rethrowing, so the query never keeps
            // the wrapped statement.
            FQuery->close();
            FQuery->setCommandText(text);
            throw;
        }
        FQuery->setCommandText(text);
        return;
    }
    list = FQuery->fieldNames();
}

void TTvFrxDataSet::OnChangeSQL()
{
    FQuery->SetSQLQuery(FStrings);
    // The client dataset's parameters follow the marks of the text; a parameter already present
    // keeps its type and value.
    brisel::ParamList fresh;
    for (const QString &name : brisel::sql::parameterNames(FQuery->commandText())) {
        // Each name is taken once, in order of first appearance: the names A, B, A give A then B.
        if (name.isEmpty() || fresh.findParam(name))
            continue;
        const brisel::Param *old = FQuery->params().findParam(name);
        fresh.add(name, old ? old->type : brisel::FieldType::Unknown, old ? old->value : QVariant());
    }
    // Replaced as a whole, so a parameter whose mark has left the text is dropped.
    FQuery->params() = fresh;
    ReportQuery::OnChangeSQL();
}

void TTvFrxDataSet::SetSQL(const QStringList &lines)
{
    FStrings = lines;
    ReportQuery::SetSQL(lines);
}

void TTvFrxDataSet::UpdateParams() { frxParamsToTParameters(this, FQuery->params()); }

bool TTvFrxDataSet::active() const { return FQuery->active(); }

void TTvFrxDataSet::setActive(bool on)
{
    // While the report loads, only the wanted state is remembered; Loaded applies it afterwards.
    if (report() && report()->loading()) {
        FStreamedActive = on;
        return;
    }
    if (!on) {
        FQuery->close();
        return;
    }
    // An open query is not reopened, so its parameters are not refilled. BeforeStartReport closes
    // it so that the next run refills them.
    if (FQuery->active())
        return;
    FQuery->setObjectName(name());
    if (!FQuery->remoteServer())
        throw brisel::DatabaseError(QStringLiteral("%1: La consulta no tiene conexión con el servidor de aplicaciones "
                                                   "(no tiene DataBase ni hay un TTvFrxDBComponents con DefaultDatabase).")
                                        .arg(name()));
    UpdateParams();
    // The engine's own text alone does not say which of the report's queries failed.
    try {
        FQuery->open();
    } catch (const brisel::Exception &e) {
        // Only the platform's Exception type is rewrapped with the query name; any other exception
        // passes through unchanged.
        throw brisel::DatabaseError(QStringLiteral("%1: Error en la sentencia SQL de la consulta: %2").arg(name(), e.message()));
    }
}

// ---- parameters

void frxParamsToTParameters(TTvFrxDataSet *query, brisel::ParamList &params)
{
    using brisel::FieldType;
    brisel::report::Report *report = query->report();
    const bool loadingOrDesign = report && (report->loading() || report->designing());
    for (int i = 0; i < params.count(); ++i) {
        brisel::Param &p = params[i];
        // A client parameter with no report parameter of that name keeps its type and value.
        brisel::report::QueryParam *rp = query->findParam(p.name);
        if (!rp)
            continue;
        // Cleared first, so an invalid or null report value sends a null.
        p.value = QVariant();
        p.type = rp->type;
        if (!rp->expression.trimmed().isEmpty() && !loadingOrDesign && report)
            rp->value = report->evaluate(rp->expression, query->name());
        if (rp->value.isValid() && !rp->value.isNull()) {
            if (p.type == FieldType::Date || p.type == FieldType::Time || p.type == FieldType::DateTime || p.type == FieldType::TimeStamp)
                p.value = rp->value;
            else
                p.value = brisel::report::valueToText(rp->value);
        }
    }
}

// ---- designer

QString TTvFrxDataSet::connectionText() const { return TfrxDatabaseProperty::GetValue(*this); }

QString TfrxDatabaseProperty::GetValue(const TTvFrxDataSet &query)
{
    auto nameOf = [](const QObject *o) { return o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName(); };
    if (query.DataBase())
        return nameOf(query.DataBase());
    if (TvFrxDBComponents && TvFrxDBComponents->DefaultDatabase())
        return nameOf(TvFrxDBComponents->DefaultDatabase());
    return notAssignedText();
}

// ---- registration with the report engine while the library is loaded

namespace {

QIcon frxDataSetIcon()
{
    // A small database drum with a arrow: drawn rather than shipped, the same at every size.
    QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x1f, 0x4e, 0x79));
    p.setBrush(QColor(0x9d, 0xc3, 0xe6));
    p.drawRect(QRectF(2.5, 3.5, 9, 9));
    p.drawEllipse(QRectF(2.5, 1.5, 9, 4));
    p.setBrush(QColor(0xc0, 0x50, 0x4d));
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF({QPointF(10, 9), QPointF(15, 12), QPointF(10, 15)}));
    p.end();
    return QIcon(QPixmap::fromImage(img));
}

struct Registration {
    Registration()
    {
        brisel::report::registerObjectType({TTvFrxDataSet::classNameText(), QStringLiteral("Talvenor FrxDataset"), frxDataSetIcon,
                                            [] { return std::unique_ptr<brisel::report::ReportComponent>(new TTvFrxDataSet); }});
    }
    ~Registration() { brisel::report::unregisterObjectType(TTvFrxDataSet::classNameText()); }
};
// Built when the library loads, registering the type with its caption, icon and factory; destroyed
// at unload, which unregisters it.
const Registration registration;

} // namespace

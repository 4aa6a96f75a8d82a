/*
 * Turns QLabels into links that open related data. AsignarEventosMouseDown or
 * AsignarEventosMouseDownDLL build TInfoAyudaControls records in m_links, then
 * AsignarEventosMouseControls installs this object as each label's event filter;
 * CrearLlavesInformacion can store a per-label key definition in m_keys. On a left press,
 * eventFilter calls followLinks. followLinks builds one filter with filterFor from the record
 * behind the label's buddy and hands it to every link of that label. follow chooses the target
 * from the link: a web address, a library when Parametros is set, or otherwise a program command
 * line. A std::exception raised by a click is shown as a message.
 */
#include "components/controls/BInfoAyuda.h"

#include "components/controls/UrlScrambler.h"
#include "platform/appserver/SiblingAbi.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FieldType.h"
#include "platform/core/Session.h"
#include "platform/core/Shell.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/sql/SqlText.h"

#include <QEvent>
#include <QFileInfo>
#include <QLocale>
#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>

using namespace brisel;

namespace {

/// The dataset and field a data-aware control is bound to (through its DataSource and DataField).
struct Binding {
    DataSet *dataSet = nullptr;
    Field *field = nullptr;
};

// Reads the buddy's DataSource and DataField properties; if either is missing, the binding is
// partly or fully null.
Binding bindingOf(const QLabel *label)
{
    Binding b;
    QWidget *buddy = label ? label->buddy() : nullptr;
    if (!buddy)
        return b;
    // The DataSource property must hold a QObject that is a DataSource; anything else leaves no
    // dataset.
    auto *source = qobject_cast<DataSource *>(qvariant_cast<QObject *>(buddy->property("DataSource")));
    b.dataSet = source ? source->dataSet() : nullptr;
    const QString name = buddy->property("DataField").toString();
    if (b.dataSet && !name.isEmpty())
        b.field = b.dataSet->findField(name);
    return b;
}

// Memo kinds count as text along with string types, so they are compared case-insensitively as
// well.
bool isTextField(const Field &f)
{
    const FieldType t = f.dataType();
    return isStringType(t) || t == FieldType::Memo || t == FieldType::WideMemo || t == FieldType::FmtMemo;
}

// A non-text value in SQL notation: numbers as the engine reads them whatever the screen's decimal
// separator, anything else (dates, times) as a quoted literal of its edit text.
QString sqlValue(const Field &f)
{
    // Integers are written through asLargeInt, without grouping or decimals.
    if (isIntegerType(f.dataType()))
        return QString::number(f.asLargeInt());
    // The C locale with the shortest round-trip form, so 2.5 always gives "2.5" and never "2,5".
    if (isFloatType(f.dataType()))
        return QLocale::c().toString(f.asFloat(), 'g', QLocale::FloatingPointShortest);
    // Any other kind, such as a date, becomes a quoted literal of its edit text.
    return sql::quoteLiteral(f.editText());
}

bool isExactlyLabel(const QLabel *l)
{
    // An exact class match: QLabel subclasses are refused and only plain QLabels are accepted.
    return l && l->metaObject() == &QLabel::staticMetaObject;
}

} // namespace

std::unique_ptr<TInfoAyudaControls> TInfoAyudaControls::crear(QLabel *pOBjectoLabel, const QString &pPath, const QString &pParametros,
                                                              int pHandleTareas)
{
    auto link = std::make_unique<TInfoAyudaControls>();
    link->ObjetoLabel = pOBjectoLabel;
    link->Path = pPath;
    link->Parametros = pParametros;
    link->HandleTareas = pHandleTareas;
    return link;
}

TBInfoAyuda::TBInfoAyuda(QObject *owner) : QObject(owner) {}

TBInfoAyuda::~TBInfoAyuda()
{
    // Removes the event filter from every label that still exists before the links are dropped.
    removeLinks();
}

void TBInfoAyuda::removeLinks()
{
    for (const auto &link : m_links) {
        // ObjetoLabel is a QPointer, so a label that was already destroyed is null and skipped.
        if (link->ObjetoLabel)
            link->ObjetoLabel->removeEventFilter(this);
    }
    m_links.clear();
}

void TBInfoAyuda::GenerarInfoLabels(QLabel *pLabel, const QString &pPath, const QString &pParametros, int pHandleTareas)
{
    m_links.push_back(TInfoAyudaControls::crear(pLabel, pPath, pParametros, pHandleTareas));
}

void TBInfoAyuda::AsignarEventosMouseDown(const QList<QLabel *> &labels, const QVariantList &paths)
{
    // Replaces rather than adds: the previous links and their filters go first, and when the list
    // lengths differ, no links remain.
    removeLinks();
    if (labels.size() == paths.size()) {
        for (qsizetype i = 0; i < labels.size(); ++i) {
            if (isExactlyLabel(labels.at(i)))
                GenerarInfoLabels(labels.at(i), paths.at(i).toString(), {}, 0);
        }
    }
    AsignarEventosMouseControls();
}

void TBInfoAyuda::AsignarEventosMouseDownDLL(const QList<QLabel *> &labels, int pHandleTareas, const QList<QVariantList> &values)
{
    if (quint8(labels.size() - 1) == quint8(values.size() - 1)) {
        for (qsizetype i = 0; i < labels.size() && i < values.size(); ++i) {
            const QVariantList &v = values.at(i);
            // Elements with an empty list, a null path or a null label are skipped; a missing item
            // 1 gives empty parameters, which follow then treats as a program path.
            if (v.isEmpty() || v.at(0).isNull() || !labels.at(i))
                continue;
            // Unlike AsignarEventosMouseDown, the earlier links are kept and the new ones are
            // appended.
            GenerarInfoLabels(labels.at(i), v.at(0).toString(), v.value(1).toString(), pHandleTareas);
        }
    }
    AsignarEventosMouseControls();
}

void TBInfoAyuda::CrearLlavesInformacion(const QString &pStringCampos, const QString &pStringLlaves, QLabel *PLblInfo)
{
    if (!isExactlyLabel(PLblInfo) || pStringCampos.isEmpty() || pStringLlaves.isEmpty())
        return;
    const QStringList names = pStringCampos.split(u';', Qt::SkipEmptyParts);
    const QStringList fields = pStringLlaves.split(u';', Qt::SkipEmptyParts);
    QString def;
    // Pairs by position up to the shorter list; for example, names "A;B" with fields "X" give
    // "A,X;".
    for (qsizetype i = 0; i < names.size() && i < fields.size(); ++i)
        def += names.at(i) + u',' + fields.at(i) + u';';
    // Replaces any earlier definition for the same label.
    m_keys.insert(PLblInfo, def);
}

void TBInfoAyuda::AsignarEventosMouseControls()
{
    FByIntervalo = 0;
    gByPunteroCola = 0;
    for (const auto &link : m_links) {
        if (!link->ObjetoLabel)
            continue;
        link->ObjetoLabel->setCursor(Qt::PointingHandCursor);
        // The hand cursor shows that the label is clickable.
        link->ObjetoLabel->installEventFilter(this); // installing again does not add a second one
    }
}

QString TBInfoAyuda::filterFor(QLabel *label) const
{
    const Binding b = bindingOf(label);
    const QString def = m_keys.value(label);
    // A stored key definition takes precedence over the buddy's own field.
    if (!def.isEmpty()) {
        QString filter;
        for (const QString &pair : def.split(u';', Qt::SkipEmptyParts)) {
            const QString name = pair.section(u',', 0, 0);
            const QString fieldName = pair.section(u',', 1);
            // Each field is looked up in the dataset bound to the label's buddy; with no dataset,
            // every key counts as null.
            Field *f = b.dataSet ? b.dataSet->fieldByName(fieldName) : nullptr;
            // Each pair adds its own leading AND, so the result can be appended to a WHERE clause;
            // for example, "COD,ID;" with ID = 7 gives " AND COD =  7".
            filter += QStringLiteral(" AND ");
            if (!f || f->isNull()) {
                // Null: zero of the field's kind, the conditions before it kept.
                filter += name + QStringLiteral(" = ") + (f && isTextField(*f) ? sql::quoteLiteral(QStringLiteral("0")) : QStringLiteral("0"));
            } else if (isTextField(*f)) {
                // Text is trimmed and both sides are upper-cased, so differences in case and
                // surrounding blanks do not matter.
                filter += QStringLiteral(" UPPER(") + name + QStringLiteral(") = UPPER (") + sql::quoteLiteral(f->asString().trimmed())
                    + QStringLiteral(")");
            } else {
                filter += name + QStringLiteral(" = ") + QStringLiteral(" ") + sqlValue(*f);
            }
        }
        return filter;
    }
    // Without keys, an unbound buddy or a null field gives an empty filter.
    if (!b.field || b.field->isNull())
        return {};
    const QString name = b.field->fieldName();
    if (isTextField(*b.field))
        return QStringLiteral("AND UPPER(") + name + QStringLiteral(") = UPPER(") + sql::quoteLiteral(b.field->asString().trimmed())
            + QStringLiteral(")");
    // Unlike the key form, this one has no leading space: "AND COD_EMPL = 12".
    return QStringLiteral("AND ") + name + QStringLiteral(" = ") + sqlValue(*b.field);
}

void TBInfoAyuda::followLinks(QLabel *label)
{
    // The filter and the dataset are computed once per click and shared by all of the label's
    // links.
    const QString filter = filterFor(label);
    DataSet *ds = bindingOf(label).dataSet;
    // Copied first: a target may change the links while they run.
    std::vector<TInfoAyudaControls> mine;
    for (const auto &link : m_links) {
        if (link->ObjetoLabel == label)
            mine.push_back(*link);
    }
    for (const TInfoAyudaControls &link : mine)
        follow(link, filter, ds);
}

void TBInfoAyuda::follow(const TInfoAyudaControls &link, const QString &filter, DataSet *ds)
{
    const QString path = link.Path;
    // A path containing "HTTP" anywhere, in any case, is handled as a web address.
    if (path.toUpper().contains(QLatin1String("HTTP"))) {
        const Field *empr = ds ? ds->findField(QStringLiteral("COD_EMPR")) : nullptr;
        // The company comes from the record's COD_EMPR when that field exists, otherwise from the
        // session's working company.
        const int company = empr ? empr->asInteger() : workingCompany();
        const QString what = link.ObjetoLabel ? link.ObjetoLabel->objectName() : QString();
        // The address is built from the path, the company, the filter and the label's object name.
        const QString address = rewriteWebLink(path, company, filter, what);
        SiblingLibraries::leaveLinkMarker(SiblingLibraries::linkMarker());
        shell().openDocument(address); // the desktop's browser
        return;
    }

    if (!link.Parametros.isEmpty()) {
        // A library of the suite, taken by its file name from the library folder only.
        QString base = path.trimmed();
        for (QChar sep : {u'/', u'\\', u':'})
            base = base.mid(base.lastIndexOf(sep) + 1);
        const QString name = base.left(base.indexOf(u'.'));
        static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_]+$"));
        // A name with any character other than letters, digits or underscore ends the click
        // without doing anything.
        if (!plainName.match(name).hasMatch())
            return;
        SiblingLibrary library(name);
        if (!library.load())
            return;
        using Entry = void (*)(const BSvWChar *);
        // The entry point is named F followed by the library name, for example FFoo for Foo.
        auto entry = reinterpret_cast<Entry>(library.resolve(QStringLiteral("F%1").arg(name).toLatin1().constData()));
        if (!entry)
            return;
        // The library receives the parameters, a blank, then the filter in double quotes.
        const QString text = link.Parametros + QStringLiteral(" \"") + filter + u'"';
        // The UTF-16 buffer belongs to text, which stays alive until the call returns.
        entry(reinterpret_cast<const BSvWChar *>(text.utf16()));
        return;
    }

    // A program: refreshed first (never stopping the start), then started with the filter as one argument.
    const QString trimmed = path.trimmed();
    // For example, "prog.exe X Y" passes X and Y, with "prog.exe" as the program part before the
    // first blank, to updateLocalProgram.
    const QStringList words = trimmed.split(u' ', Qt::SkipEmptyParts);
    const qsizetype blank = trimmed.indexOf(u' ');
    // Any failure of the update is swallowed, so the program starts anyway.
    try {
        SiblingLibraries::updateLocalProgram(m_srLocal, words.value(1), words.value(2), blank < 0 ? trimmed : trimmed.left(blank));
    } catch (...) {
    }
    QString program = trimmed;
    QStringList args;
    // A path that names an existing file is run as it is; otherwise it is split like a command
    // line, and its first word becomes the program.
    if (!QFileInfo::exists(program)) {
        args = QProcess::splitCommand(program);
        if (args.isEmpty())
            return;
        program = args.takeFirst();
    }
    // The filter is appended as the last argument, kept as one argument even when it contains
    // spaces.
    args << filter;
    shell().startProgram(program, args);
}

bool TBInfoAyuda::eventFilter(QObject *watched, QEvent *event)
{
    auto *label = qobject_cast<QLabel *>(watched);
    if (label) {
        switch (event->type()) {
        case QEvent::Enter: {
            QPalette p = label->palette();
            // Blue text while the mouse is over the label.
            p.setColor(QPalette::WindowText, QColor(Qt::blue));
            label->setPalette(p);
            break;
        }
        case QEvent::Leave: {
            QPalette p = label->palette();
            // On leave, the text returns to the default palette's colour, not the label's previous
            // one.
            p.setColor(QPalette::WindowText, QPalette().color(QPalette::WindowText));
            label->setPalette(p);
            break;
        }
        case QEvent::MouseButtonPress:
            // Only the left button follows the links.
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
                try {
                    followLinks(label);
                } catch (const std::exception &e) {
                    // Only std::exception is caught here; anything else leaves the filter.
                    ShowMessage(QString::fromUtf8(e.what()));
                }
            }
            break;
        default:
            break;
        }
    }
    // The event is never consumed, so the label still handles it.
    return QObject::eventFilter(watched, event);
}

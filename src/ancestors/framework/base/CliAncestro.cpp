/*
 * Base main window for module forms. It holds three lists: run-time components, datasets exported
 * with detail and detail audit logs. The first is made with the form and the other two on first
 * use. It looks up the company's or user's language and the translation service address through a
 * caller's temporary client dataset, then loads the service's JSON into the form's translators.
 * Remote functions travel through a single "Generic" server call that packs the function name with
 * the input and unpacks error text and output. Before an action, resolvePendingChanges gathers the
 * datasets of both dataset lists, then saves, drops or refuses their unsent changes.
 */
#include "ancestors/framework/base/CliAncestro.h"

#include "ancestors/framework/dialogs/DlgDependInfo.h"
#include "ancestors/framework/translation/LingvClientLibrary.h"
#include "components/controls/BsCmbCodigo.h"
#include "components/data/BDatasetLog.h"
#include "components/data/BLngDefi.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/QtTranslation.h"
#include "platform/data/Field.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMetaProperty>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

using brisel::FieldType;

namespace {

const QString kDefaultGroupCaption = QStringLiteral("Seleccione una opción");

// The company's language. COD_EMPR is a small integer: compared as it is, without UPPER.
const QString kSqlIdiomaEmpresa = QStringLiteral("SELECT COD_LANG\r\nFROM GN_EMPRE\r\nWHERE COD_EMPR = :PSM_COD_EMPR");
// The user's language, the user code compared without regard to case on both sides.
const QString kSqlIdiomaUsuario =
    QStringLiteral("SELECT COD_LANG\r\nFROM GN_USUAR\r\nWHERE UPPER(COD_USUA) = UPPER(:PST_COD_USUA)");
// The translation service's addresses, in the table's key order so that "the first" is always the same.
const QString kSqlServicioIdioma = QStringLiteral(
    "SELECT WES_URLU\r\nFROM GN_WEBSE\r\nWHERE UPPER(TIP_SERV) = :PST_TIP_SERV\r\nORDER BY COD_EMPR, TIP_SERV");
const QString kSqlMoneda = QStringLiteral(
    "SELECT\r\n  A.COD_EMPR, A.COD_MONE, B.NOM_MONE,\r\n  B.INI_MONE, B.SIM_MONE\r\nFROM GN_EMPRE A\r\nLEFT JOIN GN_MONED B\r\n"
    "  ON A.COD_MONE = B.COD_MONE\r\nWHERE A.COD_EMPR = :PSM_COD_EMPR\r\nORDER BY A.COD_EMPR");

// Opens the dataset on a statement with one parameter, runs `read` on it and closes it again, also
// when reading fails.
template <class Read>
auto readWith(SClientDataSet &cds, const QString &sql, const QString &param, FieldType type, const QVariant &value,
              Read &&read)
{
    // Closing first lets the statement and parameters change even when an earlier use left the
    // dataset open; clearing the parameters means only `param` is sent.
    cds.close();
    cds.setCommandText(sql);
    cds.params().clear();
    cds.params().add(param, type, value);
    try {
        cds.open();
        auto result = read(cds);
        cds.close();
        return result;
    } catch (...) {
        // A second failure while closing is swallowed so that the exception rethrown is the one
        // from opening or reading.
        try {
            cds.close();
        } catch (...) {
        }
        throw;
    }
}

// 0 means no language: both an empty result and a null COD_LANG give 0, which AsignarIdioma takes
// as nothing to load.
qint16 languageOf(SClientDataSet &cds)
{
    if (cds.isEmpty())
        return 0;
    const brisel::Field *field = cds.fieldByName(QStringLiteral("COD_LANG"));
    return field->isNull() ? qint16(0) : qint16(field->asInteger());
}

bool isVarArray(const QVariant &v)
{
    // Only the two list types count as arrays; a scalar or invalid variant does not.
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList;
}

QString quotedStr(const QString &s)
{
    // Doubles each embedded quote and wraps the whole, so O'Neil becomes 'O''Neil'.
    return QLatin1Char('\'') + QString(s).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

bool isEmptyOrNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

int statusOf(const QVariant &status)
{
    // A call that filled in no status reads as success (0); a status that is not a number throws
    // ConvertError.
    if (!status.isValid())
        return 0;
    bool ok = false;
    const int value = status.toInt(&ok);
    if (!ok)
        throw brisel::ConvertError(QStringLiteral("Could not convert variant of type (%1) into type (Integer)")
                                       .arg(QString::fromLatin1(status.typeName())));
    return value;
}

// The common part of both overloads: `call` invokes Generic with the request and the output.
template <class Call>
int runGeneric(Call &&call, const QString &functionName, const QVariant &pDataIn, QVariant &pDataOut, QString &pStError)
{
    // Outputs are reset up front so a failing call never leaves a previous call's values; the
    // result stays 1 (failure) until a status is read.
    pDataOut = QVariant();
    pStError.clear();
    int result = 1;
    try {
        // The request is the function name followed by the items of pDataIn: "Sum" with [1, 2]
        // goes out as ["Sum", 1, 2]. A pDataIn that is not an array is not sent at all.
        QVariantList request{functionName};
        if (isVarArray(pDataIn))
            request += pDataIn.toList();
        // Slot 0 carries the request and slot 1 is the output slot that the call fills in.
        QVariantList args{QVariant(request), QVariant()};
        const QVariant status = call(args);
        // Once the call has returned, pDataOut is an empty list rather than invalid, even when the
        // server sent nothing.
        pDataOut = QVariantList();
        const QVariant output = args.value(1);
        // The server's output starts with the error text and continues with the data: ["", 5, 6]
        // gives an empty error and pDataOut [5, 6], while ["bad"] gives the error alone.
        if (isVarArray(output)) {
            const QVariantList items = output.toList();
            if (!items.isEmpty()) {
                pStError = items.at(0).toString();
                if (items.size() > 1)
                    pDataOut = items.mid(1);
            }
        }
        // Read last, so that a status that cannot be read still leaves the server's text.
        result = statusOf(status);
    } catch (const brisel::Exception &e) {
        result = 1;
        // Text the server already sent is kept; the generic message naming the function and the
        // exception is used only when there is none.
        if (pStError.trimmed().isEmpty()) {
            pStError = QString::fromUtf8(TFrmCliAncestro::kRemoteFunctionError) + quotedStr(functionName) +
                       QStringLiteral("\r\nError: ") + e.message();
        }
    }
    return result;
}

qint16 variantTypeOf(FieldType type)
{
    // String and WideString share one code, as do the three date and time types; every other field
    // type takes the default code.
    switch (type) {
    case FieldType::String:
    case FieldType::WideString: return 256;
    case FieldType::SmallInt: return 2;
    case FieldType::Integer: return 3;
    case FieldType::Boolean: return 11;
    case FieldType::Float: return 5;
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime: return 7;
    default: return 12;
    }
}

// A label is a graphic control: it is enabled or disabled but has no colour of its own here.
bool isGraphicControl(const QWidget *w)
{
    return qobject_cast<const QLabel *>(w) != nullptr;
}

void paintControl(QWidget *w, const QColor &colour)
{
    // An invalid colour leaves the control untouched.
    if (!colour.isValid())
        return;
    // A writable "Color" property wins; only controls without one, other than buttons, get their
    // palette's background role set.
    const int index = w->metaObject()->indexOfProperty("Color");
    if (index >= 0 && w->metaObject()->property(index).isWritable()) {
        w->metaObject()->property(index).write(w, colour);
        return;
    }
    if (qobject_cast<QAbstractButton *>(w))
        return; // buttons keep the style's face
    QPalette palette = w->palette();
    palette.setColor(w->backgroundRole(), colour);
    w->setPalette(palette);
}

void propagateEnable(QWidget *w, bool value, const QColor &enabled, const QColor &disabled)
{
    // Window children are skipped; labels are only enabled, and any other child widget is walked
    // recursively, so labels are never painted.
    for (QObject *child : w->children()) {
        auto *cw = qobject_cast<QWidget *>(child);
        if (!cw || cw->isWindow())
            continue;
        if (isGraphicControl(cw))
            cw->setEnabled(value);
        else
            propagateEnable(cw, value, enabled, disabled);
    }
    // The widget itself is enabled and painted after its children.
    w->setEnabled(value);
    paintControl(w, value ? enabled : disabled);
}

// The translators a form owns: its children and, within its (non-window) widgets, theirs.
void collectTranslators(const QObject *parent, QList<TBLngDefi *> &out)
{
    for (QObject *child : parent->children()) {
        // Compares the exact meta-object, so a subclass of TBLngDefi is not collected; only widget
        // children are descended into.
        if (child->metaObject() == &TBLngDefi::staticMetaObject)
            out.append(static_cast<TBLngDefi *>(child));
        if (auto *w = qobject_cast<QWidget *>(child); w && !w->isWindow())
            collectTranslators(w, out);
    }
}

} // namespace

// rntmComps exists from construction; the export and log lists stay null until first asked for.
struct TFrmCliAncestro::Private {
    std::unique_ptr<TBListComponents> rntmComps = std::make_unique<TBListComponents>();
    std::unique_ptr<TBDatasetToExportList> exportarConDetalle;
    std::unique_ptr<TBDatasetLogList> dtsLogsDeta;
};

TFrmCliAncestro::TFrmCliAncestro(QWidget *parent) : QMainWindow(parent), d(std::make_unique<Private>())
{
    // Every module program's standard dialogs (files, message-box buttons) read Spanish, as its forms do.
    brisel::loadQtTranslation();
    setObjectName(QStringLiteral("FrmCliAncestro"));
    setWindowTitle(QStringLiteral("FrmCliAncestro"));
    resize(527, 242);
}

TFrmCliAncestro::~TFrmCliAncestro()
{
    // The lists go before the form's children: they free only what nobody else owns.
    d->dtsLogsDeta.reset();
    d->exportarConDetalle.reset();
    // The run-time component list goes last, after the two lists that refer to datasets.
    d->rntmComps.reset();
}

// ---- lists ---------------------------------------------------------------------------------------

TBListComponents *TFrmCliAncestro::gRntmComps() const
{
    return d->rntmComps.get();
}

TBDatasetToExportList *TFrmCliAncestro::gExportarConDetalle() const
{
    return d->exportarConDetalle.get();
}

TBDatasetLogList *TFrmCliAncestro::gDtsLogsDeta() const
{
    return d->dtsLogsDeta.get();
}

TBDatasetLogList *TFrmCliAncestro::createDtsLogsDeta(const QString &codUsua)
{
    // Replaces any previous list; the old list's audit components stay with this form, which owns
    // them as the list's owner.
    d->dtsLogsDeta = std::make_unique<TBDatasetLogList>(this, codUsua);
    return d->dtsLogsDeta.get();
}

void TFrmCliAncestro::ExportarConDetalle_Agregar(brisel::ClientDataSet *aDataSet, const QString &aTitulo,
                                                 TBDatasetToExportItem::BeforeExportEvent aOnBeforeExport)
{
    // The list is made on the first dataset added.
    if (!d->exportarConDetalle)
        d->exportarConDetalle = std::make_unique<TBDatasetToExportList>();
    d->exportarConDetalle->Add(aDataSet, aTitulo, std::move(aOnBeforeExport));
}

void TFrmCliAncestro::ExportarConDetalle_Eliminar(brisel::ClientDataSet *aDataSet)
{
    // Nothing to remove when no dataset was ever added.
    if (!d->exportarConDetalle)
        return;
    const int index = d->exportarConDetalle->IndexOf(aDataSet);
    if (index >= 0)
        d->exportarConDetalle->Delete(index);
}

// ---- language road -------------------------------------------------------------------------------

void TFrmCliAncestro::InicLanguage(SClientDataSet *pCdsTemporal, qint16 gSmCodEmpr, const QString &gStNombProg)
{
    if (!pCdsTemporal)
        return;
    // The dataset is closed again after the read; its language then drives the same address lookup
    // and load as the user overload.
    const qint16 language = readWith(*pCdsTemporal, kSqlIdiomaEmpresa, QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt,
                                     QVariant::fromValue(gSmCodEmpr), languageOf);
    AsignarIdioma(pCdsTemporal, language, gStNombProg);
}

void TFrmCliAncestro::InicLanguage(SClientDataSet *pCdsTemporal, const QString &gStCodiUsua, const QString &gStNombProg)
{
    if (!pCdsTemporal)
        return;
    const qint16 language = readWith(*pCdsTemporal, kSqlIdiomaUsuario, QStringLiteral("PST_COD_USUA"), FieldType::String,
                                     gStCodiUsua, languageOf);
    AsignarIdioma(pCdsTemporal, language, gStNombProg);
}

void TFrmCliAncestro::AsignarIdioma(SClientDataSet *pCdsTemporal, qint16 aLanguage, const QString &aProgram)
{
    if (!pCdsTemporal)
        return;
    // The parameter is upper-case because the query upper-cases TIP_SERV; the first row with a
    // non-blank address is taken, in the query's key order.
    const QString address = readWith(*pCdsTemporal, kSqlServicioIdioma, QStringLiteral("PST_TIP_SERV"), FieldType::String,
                                     QStringLiteral("EML"), [](SClientDataSet &cds) {
                                         for (cds.first(); !cds.eof(); cds.next()) {
                                             const QString url = cds.fieldByName(QStringLiteral("WES_URLU"))->asString().trimmed();
                                             if (!url.isEmpty())
                                                 return url;
                                         }
                                         return QString();
                                     });
    // The address is looked up even when the language is 0, and either lack clears the
    // translators.
    if (aLanguage <= 0 || address.isEmpty()) {
        // No language to load for this company: the previous company's language must not stay on
        // screen, so the translators give the designed texts back at the next translation.
        clearTranslators();
        return;
    }

    // The service's failures leave the texts as they are.
    try {
        // Without a run-time translator nothing is loaded and the texts are left as they are.
        TBLngDefi *translator = runtimeTranslator();
        if (!translator)
            return;
        TLingvClientObject client;
        client.setURL(address);
        // The output starts with one empty slot for the service to fill in.
        QVariant output = QVariantList{QVariant()};
        QString error;
        // The service is asked for the specification of one program in one language.
        const QVariant request = QVariantList{QVariant::fromValue(aLanguage), aProgram};
        // Any non-zero result from the service counts as failure and leaves the texts as they are.
        if (client.Especificacion(request, output, error) != 0)
            return;
        const QVariantList items = output.toList();
        if (items.isEmpty())
            return;
        // The first output item is the JSON text. The run-time translator takes it first and every
        // own translator gets a copy of it, so all of them translate alike.
        translator->SetJsonText(items.first().toString());
        for (TBLngDefi *own : ownTranslators())
            own->SetJsonText(translator->JsonText());
    } catch (const brisel::Exception &) {
    } catch (const std::exception &) {
    }
}

void TFrmCliAncestro::clearTranslators()
{
    // Empty JSON text makes each translator give the designed texts back.
    if (TBLngDefi *translator = runtimeTranslator())
        translator->SetJsonText(QString());
    for (TBLngDefi *own : ownTranslators())
        own->SetJsonText(QString());
}

TBLngDefi *TFrmCliAncestro::runtimeTranslator() const
{
    // Looked up by name among the run-time components; qobject_cast gives null when that item is
    // missing or is not a TBLngDefi.
    return qobject_cast<TBLngDefi *>(d->rntmComps->ItemByName(QString::fromLatin1(kRuntimeTranslatorName)));
}

QList<TBLngDefi *> TFrmCliAncestro::ownTranslators() const
{
    QList<TBLngDefi *> found;
    collectTranslators(this, found);
    return found;
}

void TFrmCliAncestro::Traducir(QWidget *aForm)
{
    if (!aForm)
        return;
    // The run-time translator goes first, then each own translator, skipping the run-time one so
    // that it is not run twice.
    TBLngDefi *runtime = runtimeTranslator();
    if (runtime)
        runtime->Translate(aForm);
    // The run-time translator is one of the form's own; it has done its work already.
    for (TBLngDefi *own : ownTranslators()) {
        if (own != runtime)
            own->Translate(aForm);
    }
}

void TFrmCliAncestro::Traducir(QObject *aDataModule)
{
    if (!aDataModule)
        return;
    // Same order as the form overload, applied to a data module.
    TBLngDefi *runtime = runtimeTranslator();
    if (runtime)
        runtime->Translate(aDataModule);
    for (TBLngDefi *own : ownTranslators()) {
        if (own != runtime)
            own->Translate(aDataModule);
    }
}

// ---- remote functions ----------------------------------------------------------------------------

int TFrmCliAncestro::ExecRemoteFunction(SDCOMConnection *DCOMConn, const QString &FunctionName, const QVariant &pDataIn,
                                        QVariant &pDataOut, QString &pStError)
{
    // Both names run the same path through runGeneric.
    return ExecRemoteFunctionTS(DCOMConn, FunctionName, pDataIn, pDataOut, pStError);
}

int TFrmCliAncestro::ExecRemoteFunctionTS(SDCOMConnection *DCOMConn, const QString &FunctionName, const QVariant &pDataIn,
                                          QVariant &pDataOut, QString &pStError)
{
    return runGeneric(
        [DCOMConn](QVariantList &args) {
            // A missing connection is thrown as a brisel::Exception, so runGeneric returns 1 with
            // the remote-function error text instead of throwing.
            if (!DCOMConn)
                throw brisel::Exception(QStringLiteral("No hay conexión con el servidor de aplicaciones."));
            return DCOMConn->AppServerCall(QStringLiteral("Generic"), args);
        },
        FunctionName, pDataIn, pDataOut, pStError);
}

int TFrmCliAncestro::ExecRemoteFunctionTS(brisel::RemoteConnection *DCOMConn, const QString &FunctionName,
                                          const QVariant &pDataIn, QVariant &pDataOut, QString &pStError)
{
    return runGeneric(
        [DCOMConn](QVariantList &args) {
            if (!DCOMConn)
                throw brisel::Exception(QStringLiteral("No hay conexión con el servidor de aplicaciones."));
            // A connection without an application server fails the same way as a missing
            // connection.
            const brisel::AppServerPtr server = DCOMConn->appServer();
            if (!server)
                throw brisel::Exception(QStringLiteral("No hay conexión con el servidor de aplicaciones."));
            return server->call(QStringLiteral("Generic"), args);
        },
        FunctionName, pDataIn, pDataOut, pStError);
}

// ---- dialogs and data helpers --------------------------------------------------------------------

int TFrmCliAncestro::InputOptionSelect(const QString &aCaption, const QStringList &aOptions, int aItemIndex,
                                       const QString &aGroupCaption)
{
    // Builds a radio-button dialog and returns the chosen option's index into aOptions. Cancel
    // gives -1, and so does accepting with nothing checked, which is what QButtonGroup::checkedId
    // reports.
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dlgInputSelect"));
    dialog.setWindowTitle(aCaption.trimmed());
    dialog.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    dialog.setMinimumSize(287, 102);
    dialog.resize(287, 102);
    const QFontMetrics metrics(dialog.font());
    const int captionWidth = metrics.horizontalAdvance(dialog.windowTitle());

    auto *group = new QGroupBox(&dialog);
    group->setObjectName(QStringLiteral("rdgTipSele"));
    group->setTitle(aGroupCaption.trimmed().isEmpty() ? kDefaultGroupCaption : aGroupCaption.trimmed());
    // The group starts at 185 wide and grows to fit its title plus 32, the caption, and each
    // option plus 32. For example, a 200-pixel option gives 232.
    int groupWidth = 185;
    int groupHeight = 24;
    groupWidth = qMax(groupWidth, metrics.horizontalAdvance(group->title()) + 32);
    groupWidth = qMax(groupWidth, captionWidth);

    auto *layout = new QVBoxLayout(group);
    auto *choices = new QButtonGroup(group);
    for (int i = 0; i < aOptions.size(); ++i) {
        const QString text = aOptions.at(i).trimmed();
        auto *option = new QRadioButton(text, group);
        layout->addWidget(option);
        choices->addButton(option, i);
        // Rows are 28 high, so three options make the group 84 high before the size-hint check.
        groupHeight = (i + 1) * 28;
        groupWidth = qMax(groupWidth, metrics.horizontalAdvance(text) + 32);
    }
    // The style's frame and title need room the fixed row height does not leave.
    groupHeight = qMax(groupHeight, group->sizeHint().height());
    groupWidth = qMax(groupWidth, group->sizeHint().width());
    group->setGeometry(8, 8, groupWidth, groupHeight);
    // An out-of-range aItemIndex leaves every option unchecked.
    if (aItemIndex >= 0 && aItemIndex < aOptions.size())
        choices->button(aItemIndex)->setChecked(true);

    auto *ok = new QPushButton(QStringLiteral("Aceptar"), &dialog);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setIcon(dialog.style()->standardIcon(QStyle::SP_DialogOkButton));
    ok->setDefault(true);
    // The buttons sit 8 pixels to the right of the group, with Cancel 8 pixels below OK.
    ok->setGeometry(group->x() + groupWidth + 8, 8, 75, 25);
    auto *cancel = new QPushButton(QStringLiteral("Cancelar"), &dialog);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setIcon(dialog.style()->standardIcon(QStyle::SP_DialogCancelButton));
    cancel->setGeometry(ok->x(), ok->y() + ok->height() + 8, 75, 25);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QWidget::setTabOrder(group, ok);
    QWidget::setTabOrder(ok, cancel);

    // The dialog never shrinks below its starting 287 by 102. It grows to hold the group and
    // buttons with an 8-pixel margin, and is at least the caption plus 64 wide.
    int height = qMax(dialog.height(), group->y() + groupHeight + 8);
    height = qMax(height, cancel->y() + cancel->height() + 8);
    const int width = qMax(dialog.width(), qMax(captionWidth + 64, groupWidth + ok->width() + 24));
    dialog.resize(width, height);

    const int answer = brisel::dialogs().execModal(&dialog);
    return answer == QDialog::Accepted ? choices->checkedId() : -1;
}

QString TFrmCliAncestro::ObtenerSimboloMoneda(SClientDataSet *pCdsTemporal, qint16 gSmCodEmpr)
{
    if (!pCdsTemporal)
        return {};
    // Returns an empty string when the company has no row; otherwise the trimmed currency symbol.
    return readWith(*pCdsTemporal, kSqlMoneda, QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt,
                    QVariant::fromValue(gSmCodEmpr), [](SClientDataSet &cds) {
                        if (cds.isEmpty())
                            return QString();
                        return cds.fieldByName(QStringLiteral("SIM_MONE"))->asString().trimmed();
                    });
}

void TFrmCliAncestro::ObtenerDiccParams(brisel::DataSet *pDataset, std::unique_ptr<TBDiccParams> &pDiccParams)
{
    const auto *client = qobject_cast<const brisel::ClientDataSet *>(pDataset);
    // Anything but a client dataset with parameters clears pDiccParams; otherwise it is replaced
    // only after the whole dictionary is built.
    if (!client || client->params().isEmpty()) {
        pDiccParams.reset();
        return;
    }
    auto dictionary = std::make_unique<TBDiccParams>();
    // Each parameter is stored by name with its value and a type code. A repeated name goes
    // through insert, so the dictionary's own rule decides which value stays.
    for (const brisel::Param &p : client->params().items()) {
        TBParams value;
        value.VAL_PARA = p.value;
        value.TIP_DATO = variantTypeOf(p.type);
        dictionary->insert(p.name, value);
    }
    pDiccParams = std::move(dictionary);
}

void TFrmCliAncestro::ValidarDtsState(brisel::DataSet *pDtsValidar)
{
    // Only a dataset in edit or insert throws; null and browsing datasets pass.
    if (pDtsValidar && pDtsValidar->inEditMode())
        throw BriselException(BriselException::pendingChangesText());
}

QString TFrmCliAncestro::pendingChangesQuestion()
{
    return QStringLiteral("Hay cambios sin guardar en el registro actual. ¿Desea guardarlos?");
}

QList<brisel::DataSet *> TFrmCliAncestro::pendingChangesDataSets() const
{
    // Log datasets come first, then export datasets. The list can hold duplicates and inactive
    // datasets, which resolvePendingChanges filters out.
    QList<brisel::DataSet *> out;
    if (const TBDatasetLogList *logs = gDtsLogsDeta()) {
        for (int i = 0; i < logs->Count(); ++i) {
            if (const TBDatasetLog *log = logs->Items(i); log && log->DataSet())
                out << log->DataSet();
        }
    }
    if (const TBDatasetToExportList *details = gExportarConDetalle()) {
        for (int i = 0; i < details->Count(); ++i) {
            if (const TBDatasetToExportItem *item = details->Items(i); item && item->DataSet())
                out << item->DataSet();
        }
    }
    return out;
}

namespace {

/// What an action would drop: a record in edit or insert (as the pending-changes check has always
/// counted it, typed or not), or a change log a provider has not received yet. A dataset without a
/// provider keeps its records in memory and has nothing to send.
bool holdsChanges(const brisel::DataSet &ds)
{
    if (ds.inEditMode())
        return true;
    const auto *cds = qobject_cast<const brisel::ClientDataSet *>(&ds);
    return cds && !cds->providerName().isEmpty() && cds->changeCount() > 0;
}

} // namespace

// Returns true when nothing is pending or the changes were saved or dropped, and false on Cancel
// or a failed save. It throws when asked to refuse, or when the form is hidden and nobody can
// answer.
bool TFrmCliAncestro::resolvePendingChanges(PendingChanges how)
{
    QList<brisel::DataSet *> datasets;
    for (brisel::DataSet *ds : pendingChangesDataSets()) {
        // Only active datasets are kept, each once, in first-seen order.
        if (ds && ds->active() && !datasets.contains(ds))
            datasets << ds;
    }
    // A grid editor or a bound edit still holding text writes it first: that text is what the user typed.
    for (brisel::DataSet *ds : std::as_const(datasets)) {
        // A dataset with its controls disabled would not pass edits on, so it is not told to
        // update its record.
        if (!ds->controlsDisabled() && (ds->state() == brisel::DataSetState::Browse || ds->inEditMode()))
            emit ds->updateRecord();
    }
    QList<brisel::DataSet *> pending;
    for (brisel::DataSet *ds : std::as_const(datasets)) {
        if (holdsChanges(*ds))
            pending << ds;
    }
    if (pending.isEmpty())
        return true;
    // No one to answer: refusing keeps what was typed, where dropping it would lose it unseen.
    if (how == PendingChanges::Refuse || !isVisible())
        throw BriselException(BriselException::pendingChangesText());
    const brisel::DialogResult answer =
        brisel::MessageDlg(pendingChangesQuestion(), brisel::DialogType::Confirmation, brisel::BtnYes | brisel::BtnNo | brisel::BtnCancel);
    if (answer == brisel::DialogResult::Yes) {
        try {
            for (brisel::DataSet *ds : std::as_const(pending)) {
                // an edit with nothing typed has nothing to save: it is left as the other moves leave it
                if (ds->inEditMode())
                    ds->checkBrowseMode();
                auto *cds = qobject_cast<brisel::ClientDataSet *>(ds);
                // The change log is sent only when the dataset has left edit mode, has a provider
                // and holds changes; -1 is passed to applyUpdates as its argument.
                if (cds && !cds->inEditMode() && !cds->providerName().isEmpty() && cds->changeCount() > 0)
                    cds->applyUpdates(-1);
            }
        } catch (const brisel::Abort &) {
            // An abort ends the save without a message; any other brisel error is shown, and both
            // give false.
            return false;
        } catch (const brisel::Exception &e) {
            brisel::MessageBox(e.message(), brisel::applicationTitle(), brisel::MB_OK | brisel::MB_ICONERROR);
            return false;
        }
        // A save the server refused keeps the record in edit: the action does not go on.
        for (brisel::DataSet *ds : std::as_const(pending)) {
            if (holdsChanges(*ds) || ds->inEditMode())
                return false;
        }
        return true;
    }
    if (answer == brisel::DialogResult::No) {
        // Dropping cancels the edit and, where a provider exists, the change log too, so nothing
        // is sent later.
        for (brisel::DataSet *ds : std::as_const(pending)) {
            if (ds->inEditMode())
                ds->cancel();
            if (auto *cds = qobject_cast<brisel::ClientDataSet *>(ds); cds && !cds->providerName().isEmpty())
                cds->cancelUpdates();
        }
        return true;
    }
    // Cancel, or any other answer, leaves everything as it is and stops the action.
    return false;
}

void TFrmCliAncestro::ensureNoPendingChanges(PendingChanges how)
{
    // A false answer becomes brisel::abort(), so callers only see an exception when the action
    // must not go on.
    if (!resolvePendingChanges(how))
        brisel::abort();
}

void TFrmCliAncestro::ensureNoPendingChangesForCompany(TBsCmbCodigo *companies, const QString &inForce)
{
    try {
        ensureNoPendingChanges();
    } catch (...) {
        // With the combo's signals blocked, it goes back to the company still in force without
        // firing its change handlers again, and the exception then continues on its way.
        const QSignalBlocker block(companies);
        if (const int at = companies->indexOfCodigo(inForce); at >= 0)
            companies->setCurrentIndex(at);
        throw;
    }
}

void TFrmCliAncestro::verDlgDependInfo(QObject *)
{
    // The dialog is modal and freed on return; the argument is not used.
    std::unique_ptr<TDlgDependInfo> dialog(new TDlgDependInfo(this));
    brisel::dialogs().execModal(dialog.get());
}

// ---- helpers -------------------------------------------------------------------------------------

QVariant TFrmCliAncestro::ValOfVarArray(const QVariant &Value, int ValIndex, const QVariant &DefaultValue)
{
    QVariant result;
    // An empty or null default counts as no default, so the result is then an invalid variant.
    if (!isEmptyOrNull(DefaultValue))
        result = DefaultValue;
    if (isVarArray(Value) && ValIndex >= 0) {
        const QVariantList items = Value.toList();
        // Value [1, null, 3] with default 9 gives 3 at index 2, and 9 at index 1 (null) or at
        // index 5 (out of range).
        if (ValIndex < items.size() && !isEmptyOrNull(items.at(ValIndex)))
            result = items.at(ValIndex);
    }
    return result;
}

QVariant TFrmCliAncestro::ValOfVarArray(const QVariant &Value, int ValIndex)
{
    return ValOfVarArray(Value, ValIndex, QVariant());
}

void TFrmCliAncestro::CenterControl(QWidget *aControl, QWidget *aParent, bool doVertical)
{
    if (!aControl || !aParent)
        return;
    // Integer halves: a 100-wide control in a 400-wide parent moves to x 150; y changes only when
    // doVertical is set.
    aControl->move(aParent->width() / 2 - aControl->width() / 2,
                   doVertical ? aParent->height() / 2 - aControl->height() / 2 : aControl->y());
}

void TFrmCliAncestro::PropagateEnable(QWidget *aControl, bool Value, const QColor &aClEnabled, const QColor &aClDisabled)
{
    if (!aControl)
        return;
    // A label passed directly is only enabled; anything else is walked and painted.
    if (isGraphicControl(aControl))
        aControl->setEnabled(Value);
    else
        propagateEnable(aControl, Value, aClEnabled, aClDisabled);
}

void TFrmCliAncestro::PropagateEnable(const QList<QWidget *> &aControls, bool Value, const QColor &aClEnabled,
                                      const QColor &aClDisabled)
{
    for (QWidget *control : aControls)
        PropagateEnable(control, Value, aClEnabled, aClDisabled);
}

void TFrmCliAncestro::SetPageControlTab(QTabWidget *aPageControl, int aPageIndex, bool ActivePageTabVisible, bool HideTabs)
{
    if (!aPageControl)
        return;
    // Qt paints every widget double-buffered: there is no composited style to set.
    const int current = aPageControl->currentIndex();
    // HideTabs hides every tab first; the chosen page's tab is then shown or hidden by
    // ActivePageTabVisible.
    if (HideTabs) {
        for (int i = 0; i < aPageControl->count(); ++i) {
            if (aPageControl->isTabVisible(i))
                aPageControl->setTabVisible(i, false);
        }
    }
    // An out-of-range index falls back to the current page, which is -1 only when the control has
    // no pages.
    const int page = aPageIndex >= 0 && aPageIndex < aPageControl->count() ? aPageIndex : current;
    if (page >= 0) {
        aPageControl->setCurrentIndex(page);
        aPageControl->setTabVisible(page, ActivePageTabVisible);
        // Set again so that the chosen page is still current after its tab's visibility changes.
        aPageControl->setCurrentIndex(page);
    }
}

QString TFrmCliAncestro::CopyFromTo(const QString &S, const QString &A, const QString &B, bool IncludeAB) const
{
    static const QString bof = QStringLiteral("[BOF]");
    static const QString eof = QStringLiteral("[EOF]");
    qsizetype startOfA = 0;
    qsizetype lengthOfA = 0;
    if (A != bof) {
        // "[BOF]" stands for the start of S; an empty or missing start marker gives an empty
        // result.
        startOfA = A.isEmpty() ? -1 : S.indexOf(A);
        if (startOfA < 0)
            return {};
        lengthOfA = A.size();
    }
    const qsizetype afterA = startOfA + lengthOfA;
    // The end marker is looked for after the start marker: equal markers then enclose a text.
    qsizetype startOfB = S.size();
    qsizetype lengthOfB = 0;
    if (B != eof) {
        // "[EOF]" stands for the end of S; an empty or missing end marker gives an empty result.
        startOfB = B.isEmpty() ? -1 : S.indexOf(B, afterA);
        if (startOfB < 0)
            return {};
        lengthOfB = B.size();
    }
    // For "ab<x>cd" with "<" and ">", the start marker is at 2 and the end marker at 4. That gives
    // "x", or "<x>" with IncludeAB.
    return IncludeAB ? S.mid(startOfA, startOfB + lengthOfB - startOfA) : S.mid(afterA, startOfB - afterA);
}

/*
 * Hooks the validation of code fields to the list-of-values buttons and runs each check.
 * Installation walks every form, gives each validating button a number from 1 to 30 in an
 * application-wide table, and swaps the validate handler of its first Destino field for check,
 * keeping the field's own handlers on the button. The field's tag holds the button number, and a
 * tag of 1000 or more passes the value through unchecked. check looks the typed value up with the
 * button's SQL on one shared dataset, fills LookUpValue, then runs the kept handlers. A destroyed
 * button hands them back while the field still carries its check.
 */
#include "components/controls/BPField.h"

#include "components/data/SClientDataSet.h"
#include "platform/core/ApplicationEnd.h"
#include "platform/core/ApplicationForms.h"
#include "platform/core/Component.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/data/Field.h"
#include "platform/sql/SqlText.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPixmap>
#include <array>

namespace {

// Our own glyphs: a magnifying glass over a short list, and its greyed twin for the disabled state.
QIcon lookupGlyphs()
{
    auto draw = [](const QColor &ink, const QColor &lens) {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(ink);
        for (int y = 3; y <= 12; y += 3)
            p.drawLine(1, y, 7, y);
        p.setBrush(lens);
        p.drawEllipse(QRectF(6.5, 2.5, 7, 7));
        p.setPen(QPen(ink, 2));
        p.drawLine(QPointF(12, 9), QPointF(15, 14));
        p.end();
        return pm;
    };
    QIcon icon;
    icon.addPixmap(draw(QColor(0, 0, 96), QColor(170, 210, 250)), QIcon::Normal);
    icon.addPixmap(draw(QColor(128, 128, 128), QColor(220, 220, 220)), QIcon::Disabled);
    return icon;
}

// The tag the check carries as a handler, so that a later installation recognises fields it hooked.
const char kCheckOwner = 0;
// The typed value's parameter in the lookup statement.
const QString kValueParam = QStringLiteral("BPF_VALOR");

struct Installation {
    // Slot n holds the button numbered n. QPointer makes a destroyed button read as null, which
    // check treats as nothing left to validate.
    std::array<QPointer<TBPField>, BPField::kMaxButtons + 1> table{}; // [0] unused: numbers start at 1
    int count = 0;
    QPointer<SClientDataSet> dataSet;
};

Installation &installation()
{
    static Installation s;
    return s;
}

void errorBox(const QString &text)
{
    brisel::MessageDlg(text, brisel::DialogType::Error, brisel::BtnOk);
}

// Closes the validation dataset however the check leaves.
struct CloseOnExit {
    brisel::DataSet *ds;
    ~CloseOnExit()
    {
        // Errors are swallowed because this destructor can run while an exception from the check
        // is already unwinding, and a second one would end the process.
        try {
            ds->close();
        } catch (...) {
        }
    }
};

void check(brisel::Field &field)
{
    Installation &s = installation();
    const int tag = field.tag();
    const bool passThrough = tag >= BPField::kPassThroughTag;
    // Example: tag 1004 gives button 4 and passes through, while tag 4 gives button 4 and is
    // checked.
    const int number = passThrough ? tag - BPField::kPassThroughTag : tag;
    if (number < 1 || number > BPField::kMaxButtons || !s.table[number])
        return; // the button went away with its screen: nothing left to check against
    TBPField &b = *s.table[number];
    if (passThrough) {
        TBPField::Ejecutar_Eventos(b, field);
        return;
    }
    if (field.isNull()) {
        b.setLookUpValue(QString());
        TBPField::Ejecutar_Eventos(b, field);
        return;
    }
    // Runs before the statement is built, so the handler can still change SQL, Variables or
    // AliasField for this check.
    if (b.AssignSQL())
        b.AssignSQL()(&b);

    // Only the first Variables entry is compared, matching the first Destino field the check is
    // hooked to.
    QString column = b.Variables().value(0).trimmed();
    const QString alias = b.AliasField().trimmed();
    if (!alias.isEmpty())
        column = alias + QLatin1Char('.') + column;
    // The typed value travels as a parameter of the field's own type: pasted into the text it could
    // change what the statement asks.
    const QString condition = QStringLiteral(" %1 = :%2 ").arg(column, kValueParam);
    const QString statement = brisel::sql::addCondition(b.SQL().join(QLatin1Char('\n')), condition);

    // Recreated here if it is gone, but without the object name Instalar_Validacion gives it.
    if (!s.dataSet)
        s.dataSet = new SClientDataSet(QCoreApplication::instance());
    SClientDataSet &q = *s.dataSet;
    q.close();
    q.setRemoteServer(b.Servidor());
    q.setProviderName(QStringLiteral("DtsPTemporal"));
    q.setFilter(QString());
    q.setCommandText(statement);
    q.params().clear();
    q.params().add(kValueParam, field.dataType(), field.value());
    // Declared just before open, so the dataset is closed on every way out of the function,
    // including after a refused code.
    CloseOnExit closer{&q};
    q.open();
    q.first();
    // No row means the code is unknown. With AbortOnError off, the field is emptied first so the
    // refused value is not kept. In either case brisel::abort() follows.
    if (q.isEmpty()) {
        errorBox(QStringLiteral(" Valor para campo [%1] no valido ").arg(field.displayLabel()));
        if (!b.AbortOnError())
            field.clear();
        brisel::abort();
    }
    if (!b.LookUpField().isEmpty()) {
        // The text is read from the first row, where first() left the cursor.
        if (brisel::Field *f = q.findField(b.LookUpField())) {
            b.setLookUpValue(f->asString());
        } else {
            b.setLookUpValue(QString()); // a value from an earlier code would name the wrong row
            errorBox(QStringLiteral(" Error de parametrización de componente [%1] campo LookUpField [%2] no encontrado en query de consulta ")
                         .arg(b.objectName(), b.LookUpField()));
        }
    } else {
        b.setLookUpValue(QString());
    }
    // The kept handlers run after LookUpValue is set, so they can read the description of the row
    // just found.
    TBPField::Ejecutar_Eventos(b, field);
}

} // namespace

TBPField::TBPField(QWidget *owner) : QToolButton(owner)
{
    resize(24, 21);
    setIcon(lookupGlyphs());
    m_titulo = QStringLiteral(" Lista de Valores ");
}

TBPField::~TBPField()
{
    // The field gets back its own handlers: left with the check of a button that is gone it would
    // take every value, and its change handler would never run again.
    Installation &s = installation();
    // The loop does not stop at the first match, so number ends as the last slot that held this
    // button.
    int number = 0;
    for (int n = 1; n <= BPField::kMaxButtons; ++n) {
        if (s.table[n] == this) {
            s.table[n] = nullptr;
            number = n;
        }
    }
    // A button that was never installed, or whose dataset is gone, has no field to give back.
    if (!number || !m_dataSet)
        return;
    brisel::Field *f = m_dataSet->findField(m_destino.value(0).trimmed());
    // Handlers go back only while the field still carries the check and this button's number. Once
    // a later installation gives the field to another button, the tag differs and that button's
    // handlers stay in place.
    if (!f || !f->onValidate().isOwnedBy(&kCheckOwner) || (f->tag() != number && f->tag() != number + BPField::kPassThroughTag))
        return;
    f->onValidate() = m_onValidate;
    f->onChange() = m_onChange;
    f->setTag(0);
}

void TBPField::Inicializar()
{
    m_sql.clear();
    m_valores.clear();
    m_variables.clear();
    m_destino.clear();
    m_titulos.clear();
}

bool TBPField::Validar_Parametros(TBPField &b)
{
    const QString name = b.objectName();
    const QString prefix = QStringLiteral(" Error en parametrización de componente [%1] ").arg(name);
    // Faults are checked in this order and only the first is reported. Sizes are compared before
    // emptiness, so two empty lists get the "not defined" message.
    if (b.DataBaseName().trimmed().isEmpty()) {
        errorBox(QStringLiteral(" Error pendiente definir nombre de base de datos en [%1]").arg(name));
        return false;
    }
    if (!b.DataSet()) {
        errorBox(QStringLiteral(" Error pendiente definir query destino en [%1]").arg(name));
        return false;
    }
    if (b.Variables().size() != b.Destino().size()) {
        errorBox(prefix + QStringLiteral("número de campos en variables y destino deben ser iguales "));
        return false;
    }
    if (b.Variables().isEmpty()) {
        errorBox(prefix + QStringLiteral("campos en variables y destino no definidos "));
        return false;
    }
    // Every Destino entry must exist, which also guarantees that Conectar_Eventos finds the first
    // one.
    for (const QString &entry : b.Destino()) {
        const QString field = entry.trimmed();
        if (!b.DataSet()->findField(field)) {
            errorBox(prefix + QStringLiteral("\r el campo [%1] no fue encontrado en query [%2]").arg(field, b.DataSet()->objectName()));
            return false;
        }
    }
    // A dot is refused because check joins AliasField and the column with one itself.
    if (b.AliasField().contains(QLatin1Char('.'))) {
        errorBox(prefix + QStringLiteral("\r caracter [.] no valido en propiedad [AliasName] "));
        return false;
    }
    return true;
}

void TBPField::Ejecutar_Eventos(TBPField &b, brisel::Field &field)
{
    // Copies: a handler may reinstall the validation and replace the slots while running.
    const brisel::FieldEvent validate = b.m_onValidate;
    const brisel::FieldEvent change = b.m_onChange;
    validate.call(field);
    change.call(field);
}

void TBPField::Conectar_Eventos()
{
    Installation &s = installation();
    // Numbers restart at 1 on each installation, and the old table is dropped even if a later
    // button fails.
    s.count = 0;
    s.table.fill(nullptr);
    for (QWidget *form : brisel::applicationForms()) {
        for (TBPField *b : form->findChildren<TBPField *>()) {
            if (!b->Validate())
                continue;
            // A misdescribed button ends the application before its field is hooked. Fields hooked
            // earlier in this pass stay hooked.
            if (!Validar_Parametros(*b)) {
                brisel::endApplication(1);
                return;
            }
            ++s.count;
            // The 31st validating button is refused, and the count is put back to 30 so
            // installedCount stays within the table.
            if (s.count > BPField::kMaxButtons) {
                errorBox(QStringLiteral(" Error se ha superado el máximo número \r de componentes lupa por aplicación [%1]")
                             .arg(BPField::kMaxButtons));
                s.count = BPField::kMaxButtons;
                brisel::endApplication(1);
                return;
            }
            // Cannot be null: Validar_Parametros has just checked every Destino name against this
            // dataset.
            brisel::Field *f = b->DataSet()->findField(b->Destino().constFirst().trimmed());
            if (!f->onValidate().isOwnedBy(&kCheckOwner)) {
                // A field hooked by an earlier installation keeps what its button kept then: keeping
                // the check itself would make it call itself.
                b->m_onValidate = f->onValidate();
                b->m_onChange = f->onChange();
                f->onChange().clear();
                // The address of kCheckOwner marks the handler as this unit's, which is how this
                // loop and the destructor recognise a hooked field.
                f->onValidate().set(&check, &kCheckOwner);
            }
            // When two validating buttons share a first Destino field, the later one takes the
            // tag, so checks use its description.
            f->setTag(s.count);
            s.table[s.count] = b;
        }
    }
}

namespace BPField {

void Instalar_Validacion()
{
    for (QWidget *form : brisel::applicationForms()) {
        for (TBPField *b : form->findChildren<TBPField *>()) {
            // Only the first such button is installed, because its Conectar_Eventos walks every
            // form by itself.
            if (b->Validate() && brisel::tagOf(b) == 0) {
                b->Conectar_Eventos();
                Installation &s = installation();
                if (!s.dataSet) {
                    s.dataSet = new SClientDataSet(QCoreApplication::instance());
                    s.dataSet->setObjectName(QStringLiteral("BPFieldValidacion"));
                    s.dataSet->setProviderName(QStringLiteral("DtsPTemporal"));
                }
                return;
            }
        }
    }
}

int installedCount()
{
    return installation().count;
}

TBPField *installedButton(int number)
{
    // Slot 0 is never used, so 0 is out of range just like 31. A slot whose button is gone reads
    // as nullptr.
    if (number < 1 || number > kMaxButtons)
        return nullptr;
    return installation().table[number];
}

SClientDataSet *validationDataSet()
{
    return installation().dataSet;
}

} // namespace BPField

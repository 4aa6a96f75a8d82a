#include "components/controls/BNotas.h"

#include "components/controls/FrmNotas.h"
#include "components/controls/NotasData.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/data/Field.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <memory>

using brisel::DataSet;
using brisel::DataSetEvent;

// The dataset side of a binding: the handlers the dataset had, and a way back to the button that
// outlives it (a handler still chained below another component then only calls the kept one).
struct TBNotas::Hook {
    QPointer<TBNotas> self;
    QPointer<brisel::DataSet> dataSet;
    DataSetEvent keptAfterScroll; ///< FDataSetAfterScroll
    DataSetEvent keptAfterPost;   ///< FDataSetAfterPost
};

namespace {

// A sheet with a folded corner and lines of text; with notes, a filled marker in the corner.
QPixmap notasGlyph(int size, bool withNotes)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 24.0;
    p.scale(s, s);
    QPainterPath sheet;
    sheet.moveTo(5, 2);
    sheet.lineTo(15, 2);
    sheet.lineTo(20, 7);
    sheet.lineTo(20, 22);
    sheet.lineTo(5, 22);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(70, 70, 90), 1.2));
    p.setBrush(withNotes ? QColor(255, 244, 170) : QColor(250, 250, 250));
    p.drawPath(sheet);
    p.drawLine(QPointF(15, 2), QPointF(15, 7));
    p.drawLine(QPointF(15, 7), QPointF(20, 7));
    p.setPen(QPen(QColor(110, 110, 130), 1.0));
    for (int y = 10; y <= 19; y += 3)
        p.drawLine(QPointF(8, y), QPointF(17, y));
    if (withNotes) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 30, 30));
        p.drawEllipse(QPointF(18, 18), 4.5, 4.5);
    }
    return pm;
}

} // namespace

TBNotas::TBNotas(QWidget *parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setFixedSize(28, 28);
    setIconSize(QSize(24, 24));
    setIcon(glyph(false));
    connect(this, &QToolButton::clicked, this, &TBNotas::onClicked);
}

TBNotas::~TBNotas()
{
    unhook();
}

QIcon TBNotas::glyph(bool notesExist)
{
    static const QIcon icons[2] = {QIcon(notasGlyph(48, false)), QIcon(notasGlyph(48, true))};
    return icons[notesExist ? 1 : 0];
}

void TBNotas::setNotesExist(bool exist)
{
    m_notesExist = exist;
    setIcon(glyph(exist));
    update();
}

void TBNotas::SetServidor(SDCOMConnection *value)
{
    if (FSERVIDOR != value)
        FSERVIDOR = value;
}

void TBNotas::SetDataset(brisel::DataSet *value)
{
    if (value == FDataSet.data())
        return;
    unhook();
    FDataSet = value;
    if (value)
        hook(value);
}

void TBNotas::hook(brisel::DataSet *dataSet)
{
    m_hook = std::make_shared<Hook>();
    m_hook->self = this;
    m_hook->dataSet = dataSet;
    const auto chain = [this](DataSetEvent &slot, DataSetEvent Hook::*kept, void (TBNotas::*handler)(brisel::DataSet &)) {
        if (slot.isAssigned())
            (*m_hook).*kept = slot;
        std::shared_ptr<Hook> h = m_hook;
        slot.set(
            [h, kept, handler](brisel::DataSet &ds) {
                if (h->self)
                    (h->self.data()->*handler)(ds);
                else
                    ((*h).*kept).call(ds);
            },
            m_hook.get());
    };
    chain(dataSet->afterScroll(), &Hook::keptAfterScroll, &TBNotas::BeforeScrollDataset);
    chain(dataSet->afterPost(), &Hook::keptAfterPost, &TBNotas::AfterPostDataset);
}

void TBNotas::unhook()
{
    if (!m_hook)
        return;
    if (brisel::DataSet *ds = m_hook->dataSet) {
        // Only where the dataset still calls this button: a component chained on top keeps its place
        // and its chain reaches the kept handler through the hook.
        if (ds->afterScroll().isOwnedBy(m_hook.get()))
            ds->afterScroll() = m_hook->keptAfterScroll;
        if (ds->afterPost().isOwnedBy(m_hook.get()))
            ds->afterPost() = m_hook->keptAfterPost;
    }
    m_hook->self = nullptr;
    m_hook.reset();
}

void TBNotas::BeforeScrollDataset(brisel::DataSet &dataSet)
{
    if (m_hook)
        m_hook->keptAfterScroll.call(dataSet);
    refrescar(dataSet);
}

void TBNotas::AfterPostDataset(brisel::DataSet &dataSet)
{
    if (m_hook)
        m_hook->keptAfterPost.call(dataSet);
    refrescar(dataSet);
}

void TBNotas::refrescar(brisel::DataSet &dataSet)
{
    // Without a field there is no value to follow (the form-level glyph is the owner's to set); a
    // lookup of no name would make every scroll of the dataset fail.
    if (FCampo.isEmpty())
        return;
    const brisel::Field *f = dataSet.fieldByName(FCampo);
    if (f->isNull())
        return;
    setNotesExist(contar(FCampo, RetornarValorCampo()));
}

bool TBNotas::contar(const QString &campo, const QString &valor)
{
    return NotasData::existenNotas(FSERVIDOR.data(), FUsuario, FForma, campo, valor);
}

QString TBNotas::RetornarValorCampo() const
{
    if (!FDataSet)
        return {};
    const brisel::Field *f = FDataSet->fieldByName(FCampo);
    // The field's own text through the process-wide format settings, whatever its type: a value
    // of an unlisted type must not file every record's notes under one empty text.
    return f->isNull() ? QString() : f->asString();
}

bool TBNotas::ExistenNotas()
{
    return contar(QString(), QString());
}

void TBNotas::onClicked()
{
    // A click comes from the event loop: its failure is shown here, as the application would.
    try {
        Click();
    } catch (const brisel::Abort &) {
    } catch (const brisel::Exception &e) {
        brisel::MessageDlg(e.message(), brisel::DialogType::Error, brisel::BtnOk);
    }
}

void TBNotas::Click()
{
    if (FOnClick)
        FOnClick();
    // Owned here, not by the owner's children only, so that every path frees it.
    std::unique_ptr<TFrmNotas> form(new TFrmNotas(window()));
    FrmNotas = form.get();
    struct Clear {
        ~Clear() { FrmNotas = nullptr; }
    } clear;
    QObject *owner = parent();
    if (!FCampo.isEmpty()) {
        if (!FDataSet)
            throw brisel::Exception(QStringLiteral("La propiedad DataSet no ha sido asiganda."));
        const brisel::Field *f = FDataSet->fieldByName(FCampo);
        const QString titulo = f->displayLabel();
        const QString valor = f->isNull() ? QString() : RetornarValorCampo();
        form->PGenerarNotas(owner, FSERVIDOR.data(), FUsuario, FForma, FTituloForma, FCampo, titulo, valor);
        setNotesExist(form->PExistenNotas(owner, FSERVIDOR.data(), FUsuario, FForma, FCampo, valor, QString()));
    } else {
        form->PGenerarNotas(owner, FSERVIDOR.data(), FUsuario, FForma, FTituloForma, QString(), QString(), QString());
        setNotesExist(form->PExistenNotas(owner, FSERVIDOR.data(), FUsuario, FForma, QString(), QString(), QString()));
    }
}

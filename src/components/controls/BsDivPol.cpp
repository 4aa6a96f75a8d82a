/*
 * Builds the political-division button and runs its click. The button draws its own glyph. A click
 * finds the data source, its dataset and an application server, reads up to four codes from the
 * Campos fields and opens the picker on them. When the pick is accepted, it puts the dataset in
 * edit or append and writes the codes back. Errors thrown by a click are shown as a message and do
 * not leave the clicked signal.
 */
#include "components/controls/BsDivPol.h"

#include "components/controls/FrmPolitica.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"

#include <QPainter>
#include <QPixmap>
#include <memory>

namespace {

// Our own glyph: a small globe with a pin.
QIcon divPolGlyph()
{
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0, 64, 128));
    p.setBrush(QColor(120, 180, 230));
    p.drawEllipse(QRectF(2, 4, 14, 14));
    p.drawLine(QPointF(9, 4), QPointF(9, 18));
    p.drawLine(QPointF(2, 11), QPointF(16, 11));
    p.setBrush(QColor(200, 0, 0));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(12, 1, 6, 6));
    p.end();
    return QIcon(pm);
}

bool editing(const brisel::DataSet &ds)
{
    return ds.state() == brisel::DataSetState::Edit || ds.state() == brisel::DataSetState::Insert;
}

} // namespace

TBsDivPol::TBsDivPol(QWidget *owner)
    : QToolButton(owner)
{
    setFixedSize(28, 28);
    setAutoRaise(true);
    setIcon(divPolGlyph());
    connect(this, &QToolButton::clicked, this, [this] {
        try {
            Click();
        } catch (const std::exception &e) {
            brisel::ShowMessage(QString::fromUtf8(e.what()));
        }
    });
}

TBsDivPol::~TBsDivPol() = default;

void TBsDivPol::setDataSource(brisel::DataSource *source)
{
    m_dataSource = source;
    // The client dataset's connection is taken only while no remote server is set, so a later data
    // source does not replace one already taken, while setRemoteServer always does.
    if (!m_remote && source) {
        if (auto *cds = qobject_cast<brisel::ClientDataSet *>(source->dataSet()))
            m_remote = cds->remoteServer();
    }
}

void TBsDivPol::Click()
{
    if (!m_dataSource)
        throw brisel::Exception(QStringLiteral("No se ha asociado un Datasource."));
    brisel::DataSet *ds = m_dataSource->dataSet();
    if (!ds)
        throw brisel::Exception(QStringLiteral("El Datasource asociado no posee un dataset asignado"));

    // The server: our connection, else the client dataset's (its connection or the server it was given).
    brisel::AppServerPtr server;
    try {
        if (m_remote)
            server = m_remote->appServer();
        else if (auto *cds = qobject_cast<brisel::ClientDataSet *>(ds))
            server = cds->appServer();
    } catch (const brisel::Exception &) {
        // A server lookup that throws counts as no server, so the caller gets the plain
        // invalid-server message.
        server.reset();
    }
    if (!server)
        throw brisel::Exception(QStringLiteral("No se ha asociado un servidor DCOM válido"));

    auto picker = std::make_unique<TFrmPolitica>(qobject_cast<QWidget *>(parent()));
    try {
        // Codes start at 0; a missing field, a value of 0 or less, or a read error leaves 0 in
        // that position, and so does a Campos list shorter than four.
        qint16 codes[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            try {
                brisel::Field *f = i < m_campos.size() ? ds->findField(m_campos.at(i).trimmed()) : nullptr;
                if (f && f->asInteger() > 0)
                    codes[i] = qint16(f->asInteger());
            } catch (const std::exception &) {
                codes[i] = 0;
            }
        }
        // A cancelled pick leaves the record as it was: no edit begun, no address lost.
        if (!picker->CapturaDivision2(server, codes[0], codes[1], codes[2], codes[3]))
            return;
        // An empty dataset gets a new record because there is none to edit; a record already in
        // edit or insert is kept as it is.
        if (!editing(*ds)) {
            if (ds->isEmpty())
                ds->append();
            else
                ds->edit();
        }
        for (int i = 0; i < 4 && i < m_campos.size(); ++i) {
            brisel::Field *f = ds->findField(m_campos.at(i).trimmed());
            // Only fields that are found get written, and only while the dataset has really
            // reached edit or insert; negative codes from the picker are skipped.
            if (f && editing(*ds) && codes[i] >= 0)
                f->setAsInteger(codes[i]);
        }
    } catch (const std::exception &e) {
        throw brisel::Exception(QStringLiteral("Error asignando División Política: ") + QString::fromUtf8(e.what()));
    }
}

/*
 * Implements a toolbar-sized date button that opens the date picker when clicked. A click runs
 * Click(), which starts the picker from the bound field's text or from Fecha, and then stores the
 * result in Fecha. When the pick is not cancelled, Click() also writes the result into the bound
 * field. Field() looks the field up by name on every call, so a changed dataset or field name
 * takes effect on the next click.
 */
#include "components/controls/BsFecha.h"

#include "components/controls/DatePicker.h"
#include "platform/core/Clock.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/data/Field.h"

#include <QPainter>
#include <QPixmap>

namespace {

// The button's glyph: a small calendar sheet.
QIcon fechaGlyph()
{
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(60, 60, 60));
    p.setBrush(Qt::white);
    p.drawRect(2, 3, 15, 14);
    p.fillRect(3, 4, 14, 4, QColor(47, 125, 187));
    p.setPen(QColor(90, 90, 90));
    // Draws a 4 by 2 grid of dots: y takes 10 and 13, and x takes 5, 8, 11 and 14.
    for (int y = 10; y <= 15; y += 3) {
        for (int x = 5; x <= 15; x += 3)
            p.drawPoint(x, y);
    }
    return QIcon(pm);
}

} // namespace

TBsFecha::TBsFecha(QWidget *owner)
    : QToolButton(owner)
{
    setFixedSize(28, 28);
    setAutoRaise(true);
    setIcon(fechaGlyph());
    setIconSize(QSize(20, 20));
    // Connected first, so the pick runs before any handler the host connects later.
    connect(this, &QToolButton::clicked, this, [this] {
        // Exceptions are caught here so none leaves the Qt signal handler. brisel::Abort ends the
        // click silently, and any other brisel::Exception is shown in an error box.
        try {
            Click();
        } catch (const brisel::Abort &) {
        } catch (const brisel::Exception &e) {
            brisel::MessageBox(e.message(), QString(), brisel::MB_OK | brisel::MB_ICONERROR);
        }
    });
}

TBsFecha::~TBsFecha() = default;

brisel::Field *TBsFecha::Field() const
{
    // An empty DatField gives no field, even when the dataset exists.
    if (!m_dataSource || !m_dataSource->dataSet() || m_datField.isEmpty())
        return nullptr;
    return m_dataSource->dataSet()->findField(m_datField);
}

void TBsFecha::Click()
{
    brisel::FormatSettings &fs = brisel::formatSettings();
    // This changes the process-wide settings, so every later DateToStr or TryStrToDate call uses
    // "dd/MM/yyyy" too.
    if (fs.shortDateFormat.isBlank())
        fs.shortDateFormat = brisel::DateFormat(QStringLiteral("dd/MM/yyyy"));

    QString text;
    if (m_dataSource) {
        // With a data source but no matching field, the text stays empty, so the picker starts on
        // today.
        if (brisel::Field *field = Field())
            text = field->editText();
    } else {
        text = m_fecha;
    }
    if (text.isEmpty() || text == TBriselDate::unknownText())
        text = brisel::DateToStr(brisel::now().date());

    {
        // The picker lives only inside this block, so the dialog is destroyed before the field is
        // written.
        TBriselDate picker(parentWidget());
        picker.GetDate(text, 255);
    }
    // Fecha is updated even on a cancelled pick, so it then holds "Unknown".
    m_fecha = text;

    if (!m_dataSource || text == TBriselDate::unknownText())
        return;
    brisel::Field *field = Field();
    if (!field)
        return;
    // With autoEdit, the text is written only if edit() succeeds. Without it, the text is written
    // only while inserting, so a browsing dataset keeps its value and the date stays only in
    // Fecha.
    if (m_dataSource->autoEdit()) {
        if (m_dataSource->edit())
            field->setText(text);
    } else if (m_dataSource->state() == brisel::DataSetState::Insert) {
        field->setText(text);
    }
}

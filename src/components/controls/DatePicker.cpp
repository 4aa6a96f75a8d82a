/*
 * Implements a frameless calendar dialog with rounded corners that lets the user pick one date.
 * GetDate records the start text in FechaStr and shows the matching month. It then runs the dialog
 * through the modal-dialog service and turns the result into a date in the short format, or
 * "Unknown". BriselDate points to the picker that is open, and the previous pointer is restored
 * when that picker closes.
 */
#include "components/controls/DatePicker.h"

#include "platform/core/Clock.h"
#include "platform/core/Dialogs.h"
#include "platform/core/FormatSettings.h"

#include <QCalendarWidget>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QTextCharFormat>
#include <QToolButton>

QString FechaStr;
TBriselDate *BriselDate = nullptr;

namespace {

// The suite's colours, given as the platform's BGR numbers.
QColor fromBgr(unsigned bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

const QColor kTitleBackground = fromBgr(12287023);
const QColor kTrailingDays = fromBgr(12632256);

} // namespace

TBriselDate::TBriselDate(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("BriselDate"));
    setWindowTitle(QStringLiteral("Brisel Calendario"));
    setFixedSize(220, 228);

    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("btnCerrar"));
    m_close->setText(QStringLiteral("X"));
    m_close->setAutoRaise(true);
    // The close button sits at the top right with a 4-pixel margin: with a width of 220, x is 220
    // - 17 - 4 = 199. Closing rejects the dialog, so the pick gives "Unknown".
    m_close->setGeometry(width() - 17 - 4, 4, 17, 17);
    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);

    m_calendar = new QCalendarWidget(this);
    m_calendar->setObjectName(QStringLiteral("calendario"));
    m_calendar->setGeometry(8, 24, 204, 158);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setGridVisible(false);
    QFont bold = m_calendar->font();
    bold.setBold(true);
    m_calendar->setFont(bold);
    QPalette pal = m_calendar->palette();
    // Window takes the old Base colour before Base is changed to white, so this order matters.
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Highlight, kTitleBackground);
    m_calendar->setPalette(pal);
    QTextCharFormat header;
    header.setBackground(kTitleBackground);
    header.setForeground(Qt::white);
    m_calendar->setHeaderTextFormat(header);
    // Following page changes keeps the greyed days in step with the month shown.
    connect(m_calendar, &QCalendarWidget::currentPageChanged, this, &TBriselDate::greyTrailingDays);
    // Double-click (or Enter) on a day chooses it.
    connect(m_calendar, &QCalendarWidget::activated, this, &QDialog::accept);

    m_aceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
    m_aceptar->setObjectName(QStringLiteral("btnAceptar"));
    m_aceptar->setDefault(true);
    m_aceptar->setGeometry(72, 192, 76, 25);
    connect(m_aceptar, &QPushButton::clicked, this, &QDialog::accept);

    // This outline only lasts until showEvent. At 220 by 228 the corner radii are 11 and 11.4.
    setOutline(width() / 10.0, height() / 10.0);
}

TBriselDate::~TBriselDate()
{
    if (BriselDate == this)
        BriselDate = nullptr;
}

void TBriselDate::setOutline(qreal cornerWidth, qreal cornerHeight)
{
    QPainterPath path;
    // The radii are half the given corner sizes, and the mask is made from a polygon of that
    // rounded rectangle.
    path.addRoundedRect(QRectF(rect()), cornerWidth / 2, cornerHeight / 2);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

// Days of the neighbouring months are greyed.
void TBriselDate::greyTrailingDays(int year, int month)
{
    QTextCharFormat trailing;
    trailing.setForeground(kTrailingDays);
    const QDate first(year, month, 1);
    // A null date clears every earlier date format, so days greyed for another month lose their
    // grey.
    m_calendar->setDateTextFormat(QDate(), QTextCharFormat());
    // Fourteen days on each side cover the neighbouring days the month grid can show. For March,
    // that is 15 to 28 or 29 February and 1 to 14 April.
    for (int d = -14; d < 0; ++d)
        m_calendar->setDateTextFormat(first.addDays(d), trailing);
    for (int d = 0; d < 14; ++d)
        m_calendar->setDateTextFormat(first.addMonths(1).addDays(d), trailing);
}

void TBriselDate::showStartDate()
{
    QDate start;
    // A text that does not parse in the short date format, or an invalid date, starts the calendar
    // on today.
    if (!brisel::TryStrToDate(FechaStr, start) || !start.isValid())
        start = brisel::now().date();
    m_calendar->setSelectedDate(start);
    m_calendar->setCurrentPage(start.year(), start.month());
    // This is called directly because setCurrentPage does not report a page that is already shown.
    greyTrailingDays(start.year(), start.month());
}

void TBriselDate::showEvent(QShowEvent *event)
{
    // The outline is replaced with 17-pixel corners, giving radii of 8.5.
    setOutline(17, 17);
    showStartDate();
    QDialog::showEvent(event);
}

void TBriselDate::paintEvent(QPaintEvent *event)
{
    // The background picture: a soft gradient stretched over the window.
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, kTitleBackground.lighter(170));
    g.setColorAt(1, kTitleBackground);
    p.fillRect(rect(), g);
    QDialog::paintEvent(event);
}

QString TBriselDate::GetDateBrisel() const
{
    return brisel::DateToStr(m_calendar->selectedDate());
}

void TBriselDate::GetDate(QString &fecha, int maxLength)
{
    // FechaStr must be set before showStartDate, which reads it.
    FechaStr = fecha;
    showStartDate();
    TBriselDate *previous = BriselDate;
    // The previous picker is kept, so a picker opened from inside another one restores BriselDate
    // when it closes.
    BriselDate = this;
    const int result = brisel::dialogs().execModal(this);
    BriselDate = previous;
    fecha = result == QDialog::Accepted ? GetDateBrisel() : unknownText();
    // A negative maxLength disables the cut.
    if (maxLength >= 0 && fecha.size() > maxLength)
        fecha.truncate(maxLength);
}

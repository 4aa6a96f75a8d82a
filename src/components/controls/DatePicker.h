#pragma once
// The small calendar window from which the date button and the selection dialog take a date. It is
// shown through the modal-dialog service; the text it hands back is in the process-wide short date
// format, or "Unknown" when the user closed it without choosing.
#include <QDate>
#include <QDialog>
#include <QString>

class QCalendarWidget;
class QPushButton;
class QToolButton;

class TBriselDate : public QDialog {
    Q_OBJECT
public:
    explicit TBriselDate(QWidget *owner = nullptr);
    ~TBriselDate() override;
    Q_DISABLE_COPY(TBriselDate)

    /// Opens the picker on the date in `fecha` (today when it is not a date in the short date
    /// format) and waits. `fecha` becomes the chosen date in the short date format, or "Unknown"
    /// when cancelled; either way cut to `maxLength` characters.
    void GetDate(QString &fecha, int maxLength = 255);
    /// The calendar's date in the short date format.
    QString GetDateBrisel() const;

    QCalendarWidget *calendar() const { return m_calendar; }
    QPushButton *aceptarButton() const { return m_aceptar; }
    QToolButton *closeButton() const { return m_close; }

    /// The text a cancelled pick gives back.
    static QString unknownText() { return QStringLiteral("Unknown"); }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setOutline(qreal cornerWidth, qreal cornerHeight);
    void showStartDate();
    void greyTrailingDays(int year, int month);

    QCalendarWidget *m_calendar;
    QPushButton *m_aceptar;
    QToolButton *m_close;
};

/// The date text the next picker starts from (set by GetDate).
extern QString FechaStr;
/// The picker while one is open; null otherwise.
extern TBriselDate *BriselDate;

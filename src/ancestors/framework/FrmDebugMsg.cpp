/*
 * Traces executed statements in two ways: as one semicolon-separated line per statement appended
 * to a shared text file (PAppendLogFile, PWriteLogDebug, PCloseLogFile), and as a modal yellow
 * dialog with three pages for the statement text, its parameters, and the start, end and elapsed
 * times. Both show parameters through debugParamLine, which prints asterisks for any parameter
 * whose name contains a secret marker. The dialog draws its page and close buttons as normal and
 * hot image labels stacked at the same spot. An event filter swaps them on mouse moves, changes
 * page on release, and closes on a press of the close image or on Return/Enter. POpenFormDebug
 * sets the global FrmDebugMsg while it runs the dialog, then clears it and deletes the dialog.
 */
#include "ancestors/framework/FrmDebugMsg.h"

#include "platform/core/Dialogs.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/TextFile.h"
#include "platform/data/DataValues.h"

#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>

// Set by POpenFormDebug to the dialog it runs and reset to null when that dialog is deleted.
TFrmDebugMsg *FrmDebugMsg = nullptr;

namespace {

// The one log file the P*LogFile functions share; as a function-local static it is built on first
// use.
brisel::TextFile &logFile()
{
    static brisel::TextFile file; // one per package: each carries its own copy of this unit
    return file;
}

QStringList &secretMarkers()
{
    // The default markers; setDebugSecretMarkers replaces the whole list, and matching ignores
    // case.
    static QStringList markers{QStringLiteral("PASS"), QStringLiteral("PWD"), QStringLiteral("CLAVE"), QStringLiteral("CONTRASE"),
                               QStringLiteral("TOKEN"), QStringLiteral("SECRET"),
                               QStringLiteral("PAS_MBOX")};
    return markers;
}

bool isSecret(const QString &name)
{
    // An empty marker is skipped, because every name contains the empty string and would always be
    // masked.
    for (const QString &m : std::as_const(secretMarkers()))
        if (!m.isEmpty() && name.contains(m, Qt::CaseInsensitive))
            return true;
    return false;
}

QString typeName(brisel::FieldType type)
{
    // Indexed by the numeric value of brisel::FieldType; a code outside these twelve entries gives
    // an empty type name instead of reading past the array.
    static const char *const names[] = {"Unknown", "String", "Smallint", "Integer", "Word", "Boolean",
                                        "Float", "Currency", "BCD", "Date", "Time", "DateTime"};
    const int code = int(type);
    return code >= 0 && code < int(std::size(names)) ? QLatin1String(names[code]) : QString();
}

QString valueText(const QVariant &v)
{
    // Dates, times and floats go through the brisel formatting helpers, byte arrays print as
    // "(BLOB)" instead of their content, and any other type falls back to QVariant::toString.
    switch (v.metaType().id()) {
    case QMetaType::QDateTime: return brisel::DateTimeToStr(v.toDateTime());
    case QMetaType::QDate: return brisel::DateToStr(v.toDate());
    case QMetaType::QTime: return brisel::TimeToStr(v.toTime());
    case QMetaType::Double: case QMetaType::Float: return brisel::FloatToStr(v.toDouble());
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QByteArray: return QStringLiteral("(BLOB)");
    default: return v.toString();
    }
}

// kStamp formats the start and end instants; kElapsed formats the duration, with no date part.
const brisel::DateFormat kStamp(QStringLiteral("dd/mm/yyyy hh:mm:ss:zzz"));
const brisel::DateFormat kElapsed(QStringLiteral("hh:mm:ss:zzz"));

QString stamp(const QDateTime &dt)
{
    return brisel::FormatDateTime(kStamp, dt);
}

// The time between two instants as a time of day, as a difference of date-times prints.
QString elapsed(const QDateTime &start, const QDateTime &end)
{
    // The sign is dropped so that swapped instants still give a positive time, and whole days are
    // dropped by the modulo: 25 h 3 s is 90003000 ms, which leaves 3603000 ms and prints
    // 01:00:03:000.
    qint64 ms = start.msecsTo(end);
    if (ms < 0)
        ms = -ms;
    const QTime t = QTime::fromMSecsSinceStartOfDay(int(ms % (qint64(24) * 3600 * 1000)));
    // The date is fixed and kElapsed has no date fields, so only the time of day prints.
    return brisel::FormatDateTime(kElapsed, QDateTime(QDate(1899, 12, 30), t));
}

QStringList paramLines(const brisel::Params &params)
{
    QStringList lines;
    // One debugParamLine per parameter, in the order of the list.
    for (const brisel::Param &p : params)
        lines << debugParamLine(p);
    return lines;
}

// The page and close images are drawn here: a caption on a rounded plate, lighter when hot.
QPixmap plate(const QString &caption, QSize size, bool hot)
{
    // The transparent fill lets the dialog's background show outside the rounded corners.
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The hot plate has a blue border, a pale blue fill and a bold dark-blue caption; the normal
    // plate is grey with a black caption.
    p.setPen(QColor(hot ? 0x30 : 0x60, hot ? 0x60 : 0x60, hot ? 0xB0 : 0x60));
    p.setBrush(hot ? QColor(0xDD, 0xEE, 0xFF) : QColor(0xF0, 0xF0, 0xF0));
    p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 4, 4);
    QFont f = p.font();
    f.setBold(hot);
    p.setFont(f);
    p.setPen(hot ? QColor(0x10, 0x30, 0x90) : Qt::black);
    p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, caption);
    return pm;
}

QLabel *image(QWidget *parent, const char *name, const QString &caption, QRect geometry, bool hot)
{
    // The label is a child of parent, which deletes it. Mouse tracking delivers moves with no
    // button held, which the dialog's event filter needs to swap the images.
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(geometry);
    l->setPixmap(plate(caption, geometry.size(), hot));
    l->setToolTip(caption);
    l->setMouseTracking(true);
    return l;
}

void separator(QWidget *parent, QRect geometry)
{
    // The line is owned by parent and kept nowhere else; it is only drawn.
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setGeometry(geometry);
    QPalette pal = line->palette();
    pal.setColor(QPalette::WindowText, QColor(0xC0, 0xC0, 0xC0));
    line->setPalette(pal);
}

} // namespace

QStringList debugSecretMarkers()
{
    return secretMarkers();
}

void setDebugSecretMarkers(const QStringList &markers)
{
    // The new list applies to every later call in this package; an empty list masks nothing.
    secretMarkers() = markers;
}

QString debugParamLine(const brisel::Param &param)
{
    // Masking is checked first, so a secret is hidden even when it is empty. A null value or an
    // empty string prints as " NULL".
    QString value;
    if (isSecret(param.name))
        value = QStringLiteral("*****");
    else if (brisel::isNullValue(param.value) || (param.value.metaType().id() == QMetaType::QString && param.value.toString().isEmpty()))
        value = QStringLiteral(" NULL");
    else
        value = valueText(param.value);
    // For example, COD_EMPL of type Integer holding 25 gives "NOMBRE = COD_EMPL  TIPO = Integer
    // VALOR = 25".
    return QStringLiteral("NOMBRE = ") + param.name + QLatin1Char(' ') + QStringLiteral(" TIPO = ") + typeName(param.type)
           + QStringLiteral(" VALOR = ") + value;
}

// ---- the log

void PAppendLogFile(const QString &fileName)
{
    // Must run before PWriteLogDebug. A file that does not exist is first created empty by rewrite
    // and closed, and is then opened with append like an existing one.
    brisel::TextFile &f = logFile();
    f.assign(fileName);
    if (!QFile::exists(fileName)) {
        f.rewrite();
        PCloseLogFile();
    }
    f.append();
}

void PWriteLogDebug(qint16 code, const QString &text1, const QString &text2, const QString &text3, const QStringList &statement,
                    const brisel::Params &params, const QDateTime &start, const QDateTime &end)
{
    // Seven fields end in ';': code, the three texts, start, end and elapsed. Then come the
    // statement's lines joined with blanks and the parameter lines joined with two blanks, each
    // field closed by ';'.
    QString line = QString::number(code) + QLatin1Char(';') + text1 + QLatin1Char(';') + text2 + QLatin1Char(';') + text3
                   + QLatin1Char(';') + stamp(start) + QLatin1Char(';') + stamp(end) + QLatin1Char(';') + elapsed(start, end)
                   + QLatin1Char(';');
    for (const QString &s : statement)
        line += QLatin1Char(' ') + s;
    line += QLatin1Char(';');
    for (const QString &p : paramLines(params))
        line += QStringLiteral("  ") + p;
    line += QLatin1Char(';');
    // Writes to the file last opened by PAppendLogFile.
    brisel::TextFile &f = logFile();
    f.writeLine(line);
    f.flush(); // a trace is read while the program runs, or after it failed
}

void PCloseLogFile()
{
    // After this, PWriteLogDebug needs another PAppendLogFile.
    logFile().close();
}

void POpenFormDebug(const QString &title, const QStringList &statement, const brisel::Params &params, const QDateTime &start,
                    const QDateTime &end)
{
    // Created without a parent; the Free guard below deletes it.
    auto *w = new TFrmDebugMsg(nullptr);
    FrmDebugMsg = w;
    w->setTitle(title);
    w->setText(statement);
    // Parameters are set only when there are some; showPage prints a placeholder when FParams is
    // empty.
    if (!params.isEmpty())
        w->setParams(paramLines(params));
    w->setAdditional({QStringLiteral("Hora Inicio       :") + stamp(start), QStringLiteral("Hora Final        :") + stamp(end),
                      QStringLiteral("Tiempo Ejecucion  :") + elapsed(start, end)});
    // The guard clears the global and deletes the dialog when the function leaves, also when
    // execModal throws.
    struct Free {
        TFrmDebugMsg *w;
        ~Free()
        {
            FrmDebugMsg = nullptr;
            delete w;
        }
    } free{w};
    brisel::dialogs().execModal(w);
}

// ---- the window

TFrmDebugMsg::TFrmDebugMsg(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    // The layout is fixed at 525 x 388 with absolute geometries, and every widget is a child of
    // the dialog.
    setObjectName(QStringLiteral("FrmDebugMsg"));
    setWindowTitle(QStringLiteral("Brisel - Debug"));
    setFixedSize(525, 388);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xCE));
    setPalette(pal);
    setAutoFillBackground(true);
    setMouseTracking(true);
    FParamsTitle = QStringLiteral("Parámetros:");

    // showEvent replaces this caption with FTitle.
    lblTitle = new QLabel(QStringLiteral("SClientDataSet. Debug mode:"), this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont bold = lblTitle->font();
    bold.setBold(true);
    lblTitle->setFont(bold);
    lblTitle->setGeometry(16, 8, 497, 16);
    separator(this, QRect(16, 28, 497, 2));

    const QString gen = QStringLiteral("Sentencia"), par = QStringLiteral("Parámetros"), adi = QStringLiteral("Adicional");
    // Each normal/hot pair shares one geometry; showNormalImages and hover keep exactly one of the
    // two visible.
    GenNormal = image(this, "GenNormal", gen, QRect(16, 34, 91, 22), false);
    GenHot = image(this, "GenHot", gen, QRect(16, 34, 91, 22), true);
    ParNormal = image(this, "ParNormal", par, QRect(114, 34, 91, 22), false);
    ParHot = image(this, "ParHot", par, QRect(114, 34, 91, 22), true);
    AdiNormal = image(this, "AdiNormal", adi, QRect(212, 34, 91, 22), false);
    AdiHot = image(this, "AdiHot", adi, QRect(212, 34, 91, 22), true);
    separator(this, QRect(16, 59, 497, 2));

    Msg = new QPlainTextEdit(this);
    Msg->setObjectName(QStringLiteral("Msg"));
    Msg->setReadOnly(true);
    Msg->setGeometry(16, 64, 497, 273);
    Msg->setMouseTracking(true);
    Msg->viewport()->setMouseTracking(true);
    separator(this, QRect(16, 339, 497, 2));

    const QString close = QStringLiteral("Cerrar");
    ImaNormal = image(this, "ImaNormal", close, QRect(195, 343, 126, 30), false);
    ImaHot = image(this, "ImaHot", close, QRect(195, 343, 126, 30), true);

    // The viewport is filtered as well as the memo itself, because a QPlainTextEdit receives its
    // mouse events on the viewport.
    for (QObject *o : {static_cast<QObject *>(GenNormal), static_cast<QObject *>(GenHot), static_cast<QObject *>(ParNormal),
                       static_cast<QObject *>(ParHot), static_cast<QObject *>(AdiNormal), static_cast<QObject *>(AdiHot),
                       static_cast<QObject *>(ImaNormal), static_cast<QObject *>(ImaHot), static_cast<QObject *>(Msg),
                       static_cast<QObject *>(Msg->viewport())})
        o->installEventFilter(this);
    showNormalImages();

    // The dialog is centred on the primary screen's available area; without a screen it stays
    // where it was placed.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TFrmDebugMsg::~TFrmDebugMsg() = default;

void TFrmDebugMsg::showNormalImages()
{
    for (QLabel *l : {GenNormal, ParNormal, AdiNormal, ImaNormal})
        l->show();
    for (QLabel *l : {GenHot, ParHot, AdiHot, ImaHot})
        l->hide();
}

// All pairs are reset first, so only the image under the mouse is hot.
void TFrmDebugMsg::hover(QLabel *normal, QLabel *hot)
{
    showNormalImages();
    normal->hide();
    hot->show();
}

void TFrmDebugMsg::showEvent(QShowEvent *event)
{
    // showEvent refills the title and the Statement page each time, so setTitle and setText must
    // be called before the dialog is shown.
    showNormalImages();
    lblTitle->setText(FTitle);
    Msg->setPlainText(FText.join(QLatin1Char('\n')));
    QDialog::showEvent(event);
}

void TFrmDebugMsg::showPage(Page page)
{
    switch (page) {
    case Page::Statement:
        Msg->setPlainText(FText.join(QLatin1Char('\n')));
        break;
    case Page::Parameters:
        Msg->setPlainText(FParams.isEmpty() ? QStringLiteral("No hay ningún parámetro!") : FParams.join(QLatin1Char('\n')));
        break;
    case Page::Additional:
        Msg->setPlainText(FAdditional.isEmpty() ? QStringLiteral("No hay información adicional") : FAdditional.join(QLatin1Char('\n')));
        break;
    }
}

QString TFrmDebugMsg::memoText() const
{
    return Msg->toPlainText();
}

// Return or Enter accepts the dialog; other keys keep QDialog's handling.
void TFrmDebugMsg::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFrmDebugMsg::mouseMoveEvent(QMouseEvent *event)
{
    // A move over the bare form clears any hot image.
    showNormalImages();
    QDialog::mouseMoveEvent(event);
}

bool TFrmDebugMsg::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        // an image keeps the move to itself: passed on to the form, it would restore the normal images
        if (watched == GenNormal)
            hover(GenNormal, GenHot);
        else if (watched == ParNormal)
            hover(ParNormal, ParHot);
        else if (watched == AdiNormal)
            hover(AdiNormal, AdiHot);
        else if (watched == ImaNormal)
            hover(ImaNormal, ImaHot);
        else if (watched == Msg || watched == Msg->viewport()) {
            // Moves over the memo clear hot images and then go on to the default handling.
            showNormalImages();
            break;
        }
        // Moves over any other watched label, including the hot images, are consumed here.
        return true;
    case QEvent::MouseButtonPress:
        // Both close images are checked, because the hot one is the one under the mouse once it
        // has moved there.
        if (watched == ImaNormal || watched == ImaHot) {
            accept();
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        // Pages change on release over the hot image, which is the one visible after the mouse
        // reached a page button.
        if (watched == GenHot)
            showPage(Page::Statement);
        else if (watched == ParHot)
            showPage(Page::Parameters);
        else if (watched == AdiHot)
            showPage(Page::Additional);
        break;
    case QEvent::KeyPress:
        // Return and Enter are caught here as well, so they close the dialog while the memo has
        // focus.
        if (watched == Msg) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                accept();
                return true;
            }
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

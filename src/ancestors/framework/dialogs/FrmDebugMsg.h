#pragma once
// Two ways for a module program to trace one executed SQL statement: a modal window that shows the
// statement, its parameters and its timing on three pages, and a text log with one line per statement.
// Each package holds its own log file (the framework is compiled into each). Parameters whose name
// holds a secret marker (debugSecretMarkers) show "*****" in place of their value in both, and so do
// the literals of a statement that names one; the log writes every value inside its record.
#include "platform/appserver/AppServer.h"

#include <QDateTime>
#include <QDialog>
#include <QStringList>

class QLabel;
class QPlainTextEdit;

/// The window. Its three lists are owned copies of what it is given.
class TFrmDebugMsg : public QDialog {
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE setTitle)
    Q_PROPERTY(QString ParamsTitle READ ParamsTitle WRITE setParamsTitle)
    Q_PROPERTY(QStringList Text READ Text WRITE setText)
    Q_PROPERTY(QStringList Params READ Params WRITE setParams)
    Q_PROPERTY(QStringList Additional READ Additional WRITE setAdditional)
public:
    /// The pages of the memo.
    enum class Page { Statement, Parameters, Additional };

    explicit TFrmDebugMsg(QWidget *parent = nullptr);
    ~TFrmDebugMsg() override;

    QString Title() const { return FTitle; }
    void setTitle(const QString &v) { FTitle = v; }
    QString ParamsTitle() const { return FParamsTitle; }
    void setParamsTitle(const QString &v) { FParamsTitle = v; }
    QStringList Text() const { return FText; }
    void setText(const QStringList &v) { FText = v; }
    QStringList Params() const { return FParams; }
    void setParams(const QStringList &v) { FParams = v; }
    QStringList Additional() const { return FAdditional; }
    void setAdditional(const QStringList &v) { FAdditional = v; }

    /// Shows a page in the memo, as a click on its highlighted image does.
    void showPage(Page page);
    /// The memo's text.
    QString memoText() const;

    // Designed components.
    QLabel *lblTitle = nullptr;
    QLabel *GenNormal = nullptr, *GenHot = nullptr;
    QLabel *ParNormal = nullptr, *ParHot = nullptr;
    QLabel *AdiNormal = nullptr, *AdiHot = nullptr;
    QLabel *ImaNormal = nullptr, *ImaHot = nullptr;
    QPlainTextEdit *Msg = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showNormalImages();
    void hover(QLabel *normal, QLabel *hot);

    QString FTitle;
    QString FParamsTitle;
    QStringList FText;
    QStringList FParams;
    QStringList FAdditional;
};

/// The window while it is shown; nullptr otherwise.
extern TFrmDebugMsg *FrmDebugMsg;

/// Markers that make a parameter's value secret, matched in its name without regard to case
/// (PASS, PWD, CLAVE, CONTRASE, TOKEN, SECRET, PAS_MBOX unless changed).
QStringList debugSecretMarkers();
void setDebugSecretMarkers(const QStringList &markers);

/// One parameter as the window and the log write it:
/// "NOMBRE = " + name + " " + " TIPO = " + type + " VALOR = " + value (" NULL" when empty).
QString debugParamLine(const brisel::Param &param);

/// The size at which the log is kept as "<file>.1" (one copy, the older one replaced) and started
/// again; 10 MiB unless changed, 0 for no limit.
qint64 debugLogLimit();
void setDebugLogLimit(qint64 bytes);
/// A text as the log writes it inside one record: backslash, line breaks and other control
/// characters as escapes ("\\", "\n", "\r", "\t", "\u001b").
QString debugLogValue(const QString &value);
/// The statement as the log and the window show it: when it names a secret (a marker), every quoted
/// literal in it reads '*****'.
QStringList debugStatement(const QStringList &statement);
/// Binds the package's log to a file, creating it empty (readable by its owner only) when missing,
/// and opens it for appending.
/// brisel::IOError when it cannot.
void PAppendLogFile(const QString &fileName);
/// One line: code;text1;text2;text3;start;end;elapsed; line1 line2;  param1  param2;
/// brisel::IOError when the log is not open or the write fails.
void PWriteLogDebug(qint16 code, const QString &text1, const QString &text2, const QString &text3, const QStringList &statement,
                    const brisel::Params &params, const QDateTime &start, const QDateTime &end);
/// Flushes and closes the log (nothing when it is not open).
void PCloseLogFile();
/// Shows the window modally (through the dialog service) and frees it.
void POpenFormDebug(const QString &title, const QStringList &statement, const brisel::Params &params, const QDateTime &start,
                    const QDateTime &end);

#pragma once
// The variable-flags dialog (the suite's unit UDlgTalflags): a read-only list of the program's flag
// codes with the values that apply to the working company and its country, reloaded at every
// showing. The code list is owned by the dialog; the connection is not owned (watched).
#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <initializer_list>

class SClientDataSet;
class SDCOMConnection;
class TBriselDBgrid;

namespace brisel {
class DataSource;
} // namespace brisel

class TDlgTalflags : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY(TDlgTalflags)

public:
    /// The codes are copied, in list order.
    TDlgTalflags(QWidget *owner, SDCOMConnection *connection, const QStringList &codes);
    /// The codes of the array, in array order.
    TDlgTalflags(QWidget *owner, SDCOMConnection *connection, std::initializer_list<QString> codes);
    ~TDlgTalflags() override;

    /// Reads the working company's country (1 without a GN_EMPRE row) and loads the flags of the
    /// codes for that company or every company, and that country or every country. An empty code list
    /// loads nothing and leaves the grid empty. Database errors pass to the caller.
    void ObtTalflags();
    /// The statement ObtTalflags runs for the code list (no statement for an empty one).
    QString flagsStatement() const;

    const QStringList &fArCodVari() const { return m_codes; }
    qint16 fSmPaiEmpr() const { return m_paiEmpr; }
    TBriselDBgrid *DbgGnTalfl() const { return m_grid; }
    SClientDataSet *QryGnTalfl() const { return m_flags; }
    SClientDataSet *QryTemporal() const { return m_temporal; }
    brisel::DataSource *DtsGnTalfl() const { return m_source; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();

    QStringList m_codes;
    QPointer<SDCOMConnection> m_connection;
    qint16 m_paiEmpr = 1;
    TBriselDBgrid *m_grid = nullptr;
    SClientDataSet *m_flags = nullptr;
    SClientDataSet *m_temporal = nullptr;
    brisel::DataSource *m_source = nullptr;
};

/// The dialog being shown, if any (the suite's instance variable).
extern TDlgTalflags *DlgTalflags;

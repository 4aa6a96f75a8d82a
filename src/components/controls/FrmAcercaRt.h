#pragma once
// The product's about box, as the components package carries it (the suite's unit Gn_acerc): title,
// program, client and server dates and versions, physical memory, memory load and free disk space.
// The ancestors carry the same box (TFrmGnAcerc in the global namespace), which differs only in
// showing the program code as given; this copy shows it in lower case.
#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

namespace Gn_acerc {

/// What the box shows of the machine.
struct MachineStatus {
    quint64 totalPhysicalBytes = 0;
    int memoryLoad = 0;          ///< percentage of physical memory in use
    quint64 freeDiskBytes = 0;   ///< free to this user on the current folder's drive
};

/// The machine's status now.
MachineStatus readMachineStatus();
/// Replaces where the box takes the status from (tests); an empty function restores readMachineStatus.
void setMachineStatusSource(std::function<MachineStatus()> source);

class TFrmGnAcerc : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY(TFrmGnAcerc)

public:
    explicit TFrmGnAcerc(QWidget *owner = nullptr);
    ~TFrmGnAcerc() override;

    /// Stores the six values the box shows.
    void PGn_Acercade(const QString &pApplicationName, const QString &pFileName, const QString &pFechaCliente,
                      const QString &pVersionCliente, const QString &pFechaServidor, const QString &pVersionServidor);

    /// Fills the labels (runs on every showing).
    void FormShow(QObject *sender);
    /// Closes the box.
    void OKButtonClick(QObject *sender);

protected:
    /// How the program code shows in lblArchivo.
    virtual QString fileNameText(const QString &fileName) const;
    void showEvent(QShowEvent *event) override;

private:
    QString FVersionCliente;
    QString FFechaCliente;
    QString FVersionServidor;
    QString FFechaServidor;
    QString FFileName;
    QString FApplicationName;

    QLabel *LblCaption = nullptr;
    QLabel *lblArchivo = nullptr;
    QLabel *LblFechaCliente = nullptr;
    QLabel *LblFechaServidor = nullptr;
    QLabel *nVersionCliente = nullptr;
    QLabel *nVersionServidor = nullptr;
    QLabel *LblMemoriaTotal = nullptr;
    QLabel *LblMemoriaUsada = nullptr;
    QLabel *lblLibre = nullptr;
    QPushButton *OkButton = nullptr;
};

/// The unit's instance variable (set by whoever shows the box that way).
extern TFrmGnAcerc *FrmGnAcerc;

} // namespace Gn_acerc

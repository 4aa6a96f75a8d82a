#pragma once
// One palette entry as Designer sees it: names, header, icon, the XML of a new instance and the
// factory. Owned by the collection.
#include "design/PaletteEntries.h"

#include <QObject>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

namespace brisel::design {

class PaletteWidget : public QObject, public QDesignerCustomWidgetInterface {
    Q_OBJECT
    Q_INTERFACES(QDesignerCustomWidgetInterface)
public:
    PaletteWidget(const PaletteEntry &entry, QObject *parent);

    QString name() const override { return m_entry.className; }
    QString group() const override { return QString::fromLatin1(kPaletteGroup); }
    QString toolTip() const override { return m_entry.className; }
    QString whatsThis() const override { return {}; }
    QString includeFile() const override { return m_entry.includeFile; }
    /// Drawn on first use: the palette asks only once a GUI application runs.
    QIcon icon() const override;
    bool isContainer() const override { return false; }
    QWidget *createWidget(QWidget *parent) override;
    bool isInitialized() const override { return m_initialized; }
    void initialize(QDesignerFormEditorInterface *core) override;
    QString domXml() const override;

private:
    PaletteEntry m_entry;
    mutable QIcon m_icon;
    mutable bool m_iconDrawn = false;
    bool m_initialized = false;
};

} // namespace brisel::design

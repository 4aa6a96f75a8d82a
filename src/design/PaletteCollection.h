#pragma once
// The plugin Designer loads: the page "Brisel SV" with one entry per visual component of the suite.
// The third-party pages of the old palette are not registered (Qt's own splitter, check box and the
// application style do their work); the non-visual components are created in code.
#include <QObject>
#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>

namespace brisel::design {

class PaletteCollection : public QObject, public QDesignerCustomWidgetCollectionInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetCollectionInterface" FILE "BriselComponentsDsg.json")
    Q_INTERFACES(QDesignerCustomWidgetCollectionInterface)
public:
    explicit PaletteCollection(QObject *parent = nullptr);

    QList<QDesignerCustomWidgetInterface *> customWidgets() const override { return m_widgets; }

private:
    QList<QDesignerCustomWidgetInterface *> m_widgets;
};

} // namespace brisel::design

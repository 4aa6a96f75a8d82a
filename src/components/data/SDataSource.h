#pragma once
// The data source of every form, with a reference to a navigator that nothing reads.
#include "platform/data/DataSource.h"

#include <QPointer>

class SDataSource : public brisel::DataSource {
    Q_OBJECT
    Q_PROPERTY(QObject *SNavigator READ SNavigator WRITE setSNavigator)
public:
    explicit SDataSource(QObject *owner = nullptr);
    ~SDataSource() override;

    QObject *SNavigator() const { return m_navigator; }
    void setSNavigator(QObject *navigator) { m_navigator = navigator; }
    /// Kept for the module programs; has no effect.
    void UpdateComponentRequiredColor() {}

private:
    QPointer<QObject> m_navigator;
};

#pragma once
// Single-instance guard (the suite's unit PBJustOne). At most two instances of an application run at
// once; a third one brings one of the others to the front and ends at once.
//
// Instances of the same application are those with the same application title and application class.
// Each running instance holds one of two per-user lock files for that pair and listens on a local
// socket next to it (under an abstract socket name, with a warning, when that path is too long for a
// socket or cannot be listened on); a third one finds both locks held, asks the first instance over its
// socket to come forward and halts.
#include <QObject>

#include <memory>

class TPBJustOne : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(TPBJustOne)

public:
    /// Performs the check while the owner is being created; returns only when the program may go on.
    explicit TPBJustOne(QObject *owner = nullptr);
    ~TPBJustOne() override;

signals:
    /// Another instance asked this one to come forward; its window has been brought to the front.
    void activationRequested();

private:
    void bringForward();

    struct Private;
    std::unique_ptr<Private> d;
};

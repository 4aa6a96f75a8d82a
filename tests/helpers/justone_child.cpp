// A program guarded by TPBJustOne, for the single-instance tests. The first argument is the
// application title. It prints "RUNNING" once it may go on and "RAISED" each time another instance
// asks it to come forward; it ends when its standard input closes, or after 60 s at the latest.
#include "components/data/PBJustOne.h"
#include "platform/core/Dialogs.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString title = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("justone");
    brisel::setApplicationTitle(title);

    QWidget form;
    form.setWindowTitle(title);
    auto *guard = new TPBJustOne(&form);
    QObject::connect(guard, &TPBJustOne::activationRequested, [] {
        std::puts("RAISED");
        std::fflush(stdout);
    });
    form.show();
    std::puts("RUNNING");
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    return app.exec();
}

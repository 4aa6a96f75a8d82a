// A program that links two ancestor libraries. It must never reach main: the second library to load
// ends it with a message naming both.
#include "ancestors/master_company/FormaMaestro.h"
#include "ancestors/master_nocompany/MaestroSinEmpresa.h"

#include <cstdio>

int main()
{
    // Both libraries referenced, so that the linker keeps both.
    std::printf("%s %s: sin rechazo\n", TfrmFormaMaestro::staticMetaObject.className(), TfrmMaestroSinEmpresa::staticMetaObject.className());
    return 0;
}

#include "platform/core/AncestorLibrary.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace brisel {

bool claimAncestorLibrary(const char *library) noexcept
{
    static std::atomic<const char *> claimed{nullptr};
    const char *expected = nullptr;
    if (claimed.compare_exchange_strong(expected, library) || std::strcmp(expected, library) == 0)
        return true;
    // Loaded before main: there is no window yet, and nothing of the program has run.
    std::fprintf(stderr,
                 "El programa enlaza dos ancestros, %s y %s: un programa de módulo enlaza uno solo "
                 "(TfrmFormaMaestro, TfrmMaestroSinEmpresa o TFrmFormaProcesos). Ponga cada pantalla en un programa propio.\n",
                 expected, library);
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace brisel

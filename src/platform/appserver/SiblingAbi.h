#pragma once
/* The entries of the suite's sibling libraries (lib<Name>.so), as both sides see them. Plain C: the
 * libraries are built apart. Wide strings are zero-terminated UTF-16; handles are window ids; a remote
 * server or a dataset is an opaque pointer the library hands back to the suite's own calls. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t BSvWChar;

/* The exception PGnMostrarError reports. */
typedef struct BSvExceptionInfo {
    uint32_t size; /* sizeof(BSvExceptionInfo) */
    const BSvWChar *className;
    const BSvWChar *message;
} BSvExceptionInfo;

/* An 8-bit result buffer: the library writes at most capacity - 1 bytes and a terminating zero into
 * data, and the full length of its result into length (a result longer than the buffer is cut; the
 * caller calls again with length + 1 bytes). */
typedef struct BSvText8 {
    char *data;
    size_t capacity;
    size_t length;
} BSvText8;

/* What a program offers the libraries it loads: its own dialog service, so that a library's messages
 * look and behave like the program's (and a test's scripted dialogs see them). A library that exports
 * BSvAttachHost gets it right after it is loaded; the entry is optional and the suite's libraries need
 * not have it. The strings are the caller's, valid during the call. */
typedef struct BSvHost {
    uint32_t size; /* sizeof(BSvHost) */
    /* An error box: caption, message and details (empty when none). */
    void (*showError)(uintptr_t window, const BSvWChar *caption, const BSvWChar *message, const BSvWChar *details);
    /* A notice with an information icon. */
    void (*showInformation)(uintptr_t window, const BSvWChar *caption, const BSvWChar *message);
} BSvHost;
typedef void (*BSvAttachHostFn)(const BSvHost *host);

/* BSvParams. GetParams returns a buffer of the library, valid until its next call. */
typedef const BSvWChar *(*BSvGetParamsFn)(void);
typedef void (*BSvSetParamsFn)(const BSvWChar *text);
/* BSvError. */
typedef void (*BSvPGnMostrarErrorFn)(uintptr_t window, const BSvWChar *title, const BSvWChar *kind, int32_t reserved,
                                     const BSvExceptionInfo *exception);
/* BSvCorreo. */
typedef int32_t (*BSvFGenerarCorreoFn)(uintptr_t application, void *remoteServer, const BSvWChar *program, const BSvWChar *user,
                                       const BSvWChar *password, const BSvWChar *commandText);
/* BSvManRepo. */
typedef void (*BSvMostrarPantallaFn)(void);
/* BSvrGrafica. FEliminarGraficaDinamica and FEditarGraficaDinamica share BSvFGraficaDinamicaFn. */
typedef int32_t (*BSvFGenerarGraficaFn)(uintptr_t application, void *remoteServer, void *masterQuery, const BSvWChar *program,
                                        const BSvWChar *user);
typedef int32_t (*BSvFGraficaDinamicaFn)(uintptr_t application, void *remoteServer, const BSvWChar *program);
typedef int32_t (*BSvFAbrirGraficaDinamicaFn)(uintptr_t application, void *remoteServer, int16_t chart, const BSvWChar *program,
                                              void *masterQuery);
/* BSvNota. */
typedef void (*BSvPImprimirNotaFn)(uintptr_t application, void *remoteServer, const BSvWChar *user, const BSvWChar *formName,
                                   const BSvWChar *fieldName, const BSvWChar *fieldValue, const BSvWChar *aliasName,
                                   const BSvWChar *commandText);
/* BSvGnFunci: FstGn_Desempaquetar and FStGn_DesencriptaClave. Return 0 on success. */
typedef int32_t (*BSvText8Fn)(const char *text, BSvText8 *result);
/* bsvsrlocal. */
typedef int32_t (*BSvActProgServFn)(const BSvWChar *first, const BSvWChar *second, const BSvWChar *third);

#ifdef __cplusplus
}
#endif

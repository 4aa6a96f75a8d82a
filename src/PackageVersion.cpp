// The package's version block: an ELF note (owner "Brisel", type 1) written at build time, so that the
// linked-libraries dialog and the about box can read a package's version straight from its file
// without loading it. The description is a list of NUL-terminated "Name=Value" texts in UTF-8, in the
// order of the version record; "Translation" names the language block (Spanish, Unicode), as the
// suite's version resources always did. The section is marked retain so the linker keeps it even
// when unused sections are dropped.
//
// BRISEL_VERSION_STRING comes from CMake (the project's version); CMake also defines <target>_EXPORTS
// for the shared library being built, which tells us which package this is.

#ifndef BRISEL_VERSION_STRING
#error "BRISEL_VERSION_STRING must be defined by the build"
#endif

#if defined(BriselComponentsRt_EXPORTS)
#define BRISEL_PACKAGE_NAME "BriselComponentsRt"
#define BRISEL_PACKAGE_DESCRIPTION "Paquete de componentes en tiempo de ejecución"
#elif defined(BriselGnNorma_EXPORTS)
#define BRISEL_PACKAGE_NAME "BriselGnNorma"
#define BRISEL_PACKAGE_DESCRIPTION "Ancestro maestro con empresa"
#elif defined(BriselGnNrmse_EXPORTS)
#define BRISEL_PACKAGE_NAME "BriselGnNrmse"
#define BRISEL_PACKAGE_DESCRIPTION "Ancestro maestro sin empresa"
#elif defined(BriselGnProce_EXPORTS)
#define BRISEL_PACKAGE_NAME "BriselGnProce"
#define BRISEL_PACKAGE_DESCRIPTION "Ancestro de procesos"
#elif defined(BriselComponentsDsg_EXPORTS)
#define BRISEL_PACKAGE_NAME "BriselComponentsDsg"
#define BRISEL_PACKAGE_DESCRIPTION "Paquete de componentes en tiempo de diseño"
#else
#define BRISEL_PACKAGE_NAME "Brisel"
#define BRISEL_PACKAGE_DESCRIPTION "Paquete de BRISEL"
#endif

// Every text below goes into the assembler verbatim (UTF-8): no quotes or backslashes in them.
__asm__(
    ".pushsection .note.brisel.version,\"aR\",@note\n"
    ".balign 4\n"
    ".long 2f - 1f\n"       // name size
    ".long 4f - 3f\n"       // description size
    ".long 1\n"             // type
    "1: .asciz \"Brisel\"\n"
    "2: .balign 4\n"
    "3: .asciz \"Translation=0c0a04b0\"\n"
    ".asciz \"CompanyName=BRISEL\"\n"
    ".asciz \"FileDescription=" BRISEL_PACKAGE_DESCRIPTION "\"\n"
    ".asciz \"FileVersion=" BRISEL_VERSION_STRING "\"\n"
    ".asciz \"InternalName=" BRISEL_PACKAGE_NAME "\"\n"
    ".asciz \"LegalCopyright=\"\n"
    ".asciz \"LegalTrademarks=\"\n"
    ".asciz \"OriginalFileName=lib" BRISEL_PACKAGE_NAME ".so\"\n"
    ".asciz \"ProductName=BRISEL HCM\"\n"
    ".asciz \"ProductVersion=" BRISEL_VERSION_STRING "\"\n"
    ".asciz \"Comments=\"\n"
    ".asciz \"PrivateBuild=\"\n"
    ".asciz \"SpecialBuild=\"\n"
    "4: .balign 4\n"
    ".popsection\n");


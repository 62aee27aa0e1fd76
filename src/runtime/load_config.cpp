// The load configuration of the shipped binaries, which turns on control-flow guard, and the two
// pointers that the guarded code calls before every indirect call; mingw-w64's runtime has
// neither.
//
// Code compiled with -mguard=cf calls through __guard_check_icall_fptr (x86: the target in ecx)
// or __guard_dispatch_icall_fptr (x64: the target in rax; it also makes the call). A Windows that
// enforces the guard replaces both, as the load configuration names them, with its own checks
// against the image's table of valid targets, which lld writes (--guard-cf) and names by the
// __guard_* symbols below. Where nothing is enforced (Windows before 8.1, Wine) they stay as set
// here: the check lets every target pass and the dispatch calls it. Like the linker's own load
// configurations the pointers lie in .00cfg, which lld merges into the read-only data.
//
// The structure is IMAGE_LOAD_CONFIG_DIRECTORY up to the long-jump target table; its fields of
// pointer size are 4 or 8 bytes wide. It is written in assembly because the guard flags and the
// counts are absolute symbols that only a relocation fills in. The x86 SafeSEH fields name lld's
// table of registered exception handlers, which is empty here: this code registers none, and
// the image says so (--no-seh).
#if defined(__MINGW32__)

namespace {

__attribute__((naked)) void PassEveryTarget() {
    __asm__ volatile("ret");
}

#if defined(__x86_64__)
__attribute__((naked)) void CallTarget() {
    __asm__ volatile("jmp *%rax");
}
#endif

}  // namespace

extern "C" {
using GuardFunction = void (*)();
extern const GuardFunction __guard_check_icall_fptr;
extern const GuardFunction __guard_dispatch_icall_fptr;
__attribute__((section(".00cfg"))) const GuardFunction __guard_check_icall_fptr = PassEveryTarget;
#if defined(__x86_64__)
__attribute__((section(".00cfg"))) const GuardFunction __guard_dispatch_icall_fptr = CallTarget;
#endif
}

#if defined(__x86_64__)
#define QUORVEL_SYMBOL(name) #name
#define QUORVEL_POINTER ".quad "
#define QUORVEL_ALIGN ".p2align 3\n"
#define QUORVEL_X64(text) text
#define QUORVEL_X86(text) "0"
#define QUORVEL_LOAD_CONFIG_SIZE "192"
#else
#define QUORVEL_SYMBOL(name) "_" #name
#define QUORVEL_POINTER ".long "
#define QUORVEL_ALIGN ".p2align 2\n"
#define QUORVEL_X64(text) "0"
#define QUORVEL_X86(text) text
#define QUORVEL_LOAD_CONFIG_SIZE "120"
#endif

__asm__(".section .rdata,\"dr\"\n"
        ".globl " QUORVEL_SYMBOL(_load_config_used) "\n"
        QUORVEL_ALIGN
        QUORVEL_SYMBOL(_load_config_used) ":\n"
        ".long " QUORVEL_LOAD_CONFIG_SIZE "\n"  // Size
        ".long 0\n"                              // TimeDateStamp
        ".short 0, 0\n"                          // MajorVersion, MinorVersion
        ".long 0, 0, 0\n"  // GlobalFlagsClear, GlobalFlagsSet, CriticalSectionDefaultTimeout
        // DeCommitFreeBlockThreshold, DeCommitTotalFreeThreshold, LockPrefixTable,
        // MaximumAllocationSize, VirtualMemoryThreshold, ProcessAffinityMask
        QUORVEL_POINTER "0, 0, 0, 0, 0, 0\n"
        ".long 0\n"      // ProcessHeapFlags
        ".short 0, 0\n"  // CSDVersion, DependentLoadFlags
        QUORVEL_POINTER "0\n"  // EditList
        QUORVEL_POINTER "0\n"  // SecurityCookie: the stack protector keeps its own guard
        QUORVEL_POINTER QUORVEL_X86(QUORVEL_SYMBOL(__safe_se_handler_table)) "\n"
        QUORVEL_POINTER QUORVEL_X86(QUORVEL_SYMBOL(__safe_se_handler_count)) "\n"
        QUORVEL_POINTER QUORVEL_SYMBOL(__guard_check_icall_fptr) "\n"
        QUORVEL_POINTER QUORVEL_X64(QUORVEL_SYMBOL(__guard_dispatch_icall_fptr)) "\n"
        QUORVEL_POINTER QUORVEL_SYMBOL(__guard_fids_table) "\n"
        QUORVEL_POINTER QUORVEL_SYMBOL(__guard_fids_count) "\n"
        ".long " QUORVEL_SYMBOL(__guard_flags) "\n"
        ".short 0, 0\n"  // CodeIntegrity: Flags, Catalog
        ".long 0, 0\n"   // CodeIntegrity: CatalogOffset, Reserved
        QUORVEL_POINTER QUORVEL_SYMBOL(__guard_iat_table) "\n"
        QUORVEL_POINTER QUORVEL_SYMBOL(__guard_iat_count) "\n"
        QUORVEL_POINTER QUORVEL_SYMBOL(__guard_longjmp_table) "\n"
        QUORVEL_POINTER QUORVEL_SYMBOL(__guard_longjmp_count) "\n"
        ".text\n");

#endif

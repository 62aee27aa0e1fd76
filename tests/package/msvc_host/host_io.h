/* What the MSVC-style test hosts take from Windows, with no C runtime: the few kernel32
 * functions they call (kernel32.def makes their import library), and lines of text on standard
 * output. */
#ifndef QUORVEL_TEST_HOST_IO_H
#define QUORVEL_TEST_HOST_IO_H

#include <stdint.h>

__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(uint32_t code);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) void* __stdcall GetStdHandle(uint32_t which);
__declspec(dllimport) void* __stdcall LoadLibraryA(const char* name);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* bytes, uint32_t size,
                                               uint32_t* written, void* overlapped);

/* Standard output: text as it is, numbers in decimal, the end of a line. */
void Put(const char* text);
void PutUnsigned(uint32_t value);
void PutNumber(int32_t value);
void EndLine(void);

#endif

#include "host_io.h"

#define STD_OUTPUT_HANDLE ((uint32_t)-11)

static void PutBytes(const char* bytes, uint32_t size) {
    uint32_t written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes, size, &written, 0);
}

void Put(const char* text) {
    uint32_t size = 0;
    while (text[size] != '\0') ++size;
    PutBytes(text, size);
}

/* 32-bit arithmetic only: x86's 64-bit division lives in the C runtime. */
void PutUnsigned(uint32_t value) {
    char digits[10];
    int at = sizeof digits;
    do {
        digits[--at] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    PutBytes(digits + at, (uint32_t)(sizeof digits - at));
}

void PutNumber(int32_t value) {
    if (value < 0) PutBytes("-", 1);
    PutUnsigned(value < 0 ? 0u - (uint32_t)value : (uint32_t)value);
}

void EndLine(void) {
    PutBytes("\n", 1);
}

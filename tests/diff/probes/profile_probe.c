/* Reads ini values with the system's own profile functions, for comparison
   with our ini reader.
     profile_probe.exe JOBS
   JOBS holds one request a line: FILE SECTION KEY DEFAULT as hexadecimal UTF-8
   bytes and the buffer size in characters, separated by tabs. For each request
   one line goes to standard output: GetPrivateProfileStringW's result as
   hexadecimal UTF-8 bytes. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int HexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* Hexadecimal UTF-8 bytes to a new UTF-16 text. */
static wchar_t* FromHex(const char* hex, size_t n) {
    char* bytes = malloc(n / 2 + 1);
    size_t len = 0;
    for (size_t i = 0; i + 1 < n; i += 2) bytes[len++] = (char)(HexValue(hex[i]) * 16 + HexValue(hex[i + 1]));
    bytes[len] = 0;
    int wn = MultiByteToWideChar(CP_UTF8, 0, bytes, (int)len + 1, NULL, 0);
    wchar_t* w = malloc(sizeof(wchar_t) * (wn > 0 ? wn : 1));
    if (wn <= 0 || !MultiByteToWideChar(CP_UTF8, 0, bytes, (int)len + 1, w, wn)) w[0] = 0;
    free(bytes);
    return w;
}

static void PrintHex(const wchar_t* w, int n) {
    int bn = WideCharToMultiByte(CP_UTF8, 0, w, n, NULL, 0, NULL, NULL);
    char* bytes = malloc(bn > 0 ? bn : 1);
    if (bn > 0) WideCharToMultiByte(CP_UTF8, 0, w, n, bytes, bn, NULL, NULL);
    for (int i = 0; i < bn; ++i) printf("%02x", (unsigned char)bytes[i]);
    printf("\n");
    free(bytes);
}

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: profile_probe JOBS\n");
        return 2;
    }
    FILE* jobs = _wfopen(argv[1], L"rb");
    if (!jobs) {
        fprintf(stderr, "cannot open the job file\n");
        return 2;
    }
    static char line[1 << 16];
    while (fgets(line, sizeof line, jobs)) {
        char* field[5];
        size_t len[5];
        char* p = line;
        for (int i = 0; i < 5; ++i) {
            field[i] = p;
            while (*p && *p != '\t' && *p != '\n' && *p != '\r') ++p;
            len[i] = (size_t)(p - field[i]);
            if (*p) *p++ = 0;
        }
        wchar_t* file = FromHex(field[0], len[0]);
        wchar_t* section = FromHex(field[1], len[1]);
        wchar_t* key = FromHex(field[2], len[2]);
        wchar_t* def = FromHex(field[3], len[3]);
        DWORD size = (DWORD)strtoul(field[4], NULL, 10);
        wchar_t* out = calloc(size + 1, sizeof(wchar_t));
        DWORD n = GetPrivateProfileStringW(section, key, def, out, size, file);
        PrintHex(out, (int)n);
        free(out);
        free(file);
        free(section);
        free(key);
        free(def);
    }
    fclose(jobs);
    return 0;
}

/* Reads version resources with the system's own functions
   (GetFileVersionInfoSizeW, GetFileVersionInfoW, VerQueryValueW), for
   comparison with our PE reader.
     version_probe.exe FILE...
   For each file: whether it has version information, the fixed file
   information, the translation table and, for the first translation and a few
   usual string tables, each string value by name (found or not, its text up to
   the first NUL as hexadecimal UTF-8 bytes). */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

static void PrintHex(const wchar_t* w) {
    int bn = WideCharToMultiByte(CP_UTF8, 0, w, -1, NULL, 0, NULL, NULL);
    char* bytes = malloc(bn > 0 ? bn : 1);
    if (bn > 0) WideCharToMultiByte(CP_UTF8, 0, w, -1, bytes, bn, NULL, NULL);
    for (int i = 0; i + 1 < bn; ++i) printf("%02x", (unsigned char)bytes[i]);
    free(bytes);
}

static const wchar_t* const kNames[] = {
    L"CompanyName", L"FileDescription", L"FileVersion",    L"InternalName", L"LegalCopyRight", L"legalcopyright",
    L"OriginalFilename", L"ProductName", L"ProductVersion", L"Comments", L"BuildInfo", L"NoSuchValue",
};

static void Strings(const void* block, const wchar_t* table) {
    for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
        wchar_t path[256];
        _snwprintf(path, 256, L"\\StringFileInfo\\%ls\\%ls", table, kNames[i]);
        path[255] = 0;
        wchar_t* value = NULL;
        UINT len = 0;
        printf("string %ls %ls ", table, kNames[i]);
        if (VerQueryValueW(block, path, (void**)&value, &len) && value) {
            printf("found ");
            PrintHex(value);
            printf("\n");
        } else {
            printf("none\n");
        }
    }
}

int wmain(int argc, wchar_t** argv) {
    for (int a = 1; a < argc; ++a) {
        printf("file %d\n", a);
        DWORD handle = 0;
        DWORD size = GetFileVersionInfoSizeW(argv[a], &handle);
        if (size == 0) {
            printf("no version information\n");
            continue;
        }
        void* block = malloc(size);
        if (!GetFileVersionInfoW(argv[a], handle, size, block)) {
            printf("read failed\n");
            free(block);
            continue;
        }
        VS_FIXEDFILEINFO* fixed = NULL;
        UINT len = 0;
        if (VerQueryValueW(block, L"\\", (void**)&fixed, &len) && fixed && len >= sizeof *fixed)
            printf("fixed %08lx %08lx %08lx %08lx %08lx %08lx %08lx %08lx %08lx %08lx\n", fixed->dwSignature,
                   fixed->dwFileVersionMS, fixed->dwFileVersionLS, fixed->dwProductVersionMS, fixed->dwProductVersionLS,
                   fixed->dwFileFlagsMask, fixed->dwFileFlags, fixed->dwFileOS, fixed->dwFileType, fixed->dwFileSubtype);
        else
            printf("fixed none\n");
        WORD* translation = NULL;
        wchar_t first[16] = L"";
        if (VerQueryValueW(block, L"\\VarFileInfo\\Translation", (void**)&translation, &len) && translation) {
            printf("translation");
            for (UINT i = 0; i + 4 <= len; i += 4) printf(" %04X%04X", translation[i / 2], translation[i / 2 + 1]);
            printf("\n");
            if (len >= 4) _snwprintf(first, 16, L"%04X%04X", translation[0], translation[1]);
        } else {
            printf("translation none\n");
        }
        if (first[0]) Strings(block, first);
        Strings(block, L"040904E4");
        Strings(block, L"040904B0");
        Strings(block, L"040704B0");
        free(block);
    }
    return 0;
}

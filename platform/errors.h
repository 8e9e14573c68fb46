#pragma once
// The calling thread's last error code and the system's message texts.
#include <cstdint>
#include <string>

namespace plat {

// Win32 error codes the services below can produce.
enum : uint32_t {
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_TOO_MANY_OPEN_FILES = 4,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_BAD_FORMAT = 11,
    ERROR_INVALID_DATA = 13,
    ERROR_OUTOFMEMORY = 14,
    ERROR_WRITE_PROTECT = 19,
    ERROR_NOT_READY = 21,
    ERROR_WRITE_FAULT = 29,
    ERROR_READ_FAULT = 30,
    ERROR_GEN_FAILURE = 31,
    ERROR_SHARING_VIOLATION = 32,
    ERROR_LOCK_VIOLATION = 33,
    ERROR_HANDLE_EOF = 38,
    ERROR_HANDLE_DISK_FULL = 39,
    ERROR_NOT_SUPPORTED = 50,
    ERROR_FILE_EXISTS = 80,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_BROKEN_PIPE = 109,
    ERROR_DISK_FULL = 112,
    ERROR_INVALID_NAME = 123,
    ERROR_DIR_NOT_EMPTY = 145,
    ERROR_BAD_EXE_FORMAT = 193,
    ERROR_ALREADY_EXISTS = 183,
    ERROR_FILENAME_EXCED_RANGE = 206,
    ERROR_BAD_FILE_TYPE = 222,
    ERROR_MORE_DATA = 234,
    ERROR_NO_MORE_ITEMS = 259,
    ERROR_DIRECTORY = 267,
    ERROR_DIRECTORY_NOT_SUPPORTED = 336,
    ERROR_NO_ASSOCIATION = 1155,
    ERROR_BADKEY = 1010,
    ERROR_CANTOPEN = 1011,
    ERROR_CANTREAD = 1012,
    ERROR_CANTWRITE = 1013,
    ERROR_KEY_DELETED = 1018,
    // This program's own (the customer bit of a Win32 code), POSIX only: a
    // replaced file's group that the updater's user cannot give the new file.
    ERROR_GROUP_NOT_KEPT = 0x20000001,
};

uint32_t GetLastError();
void SetLastError(uint32_t code);

// The system's English message text for a code, as the system gives it
// (normally one sentence followed by CR LF); empty for a code it has no text for.
// Texts with inserts ("%1 is not a valid Win32 application.") name `subject`
// there, the file or program the failure concerns; without one, "the file".
std::string SystemMessage(uint32_t code, const std::string& subject = {});

// Fills the inserts of a system text (%1 to %99, each with an optional !format!)
// with `subject`, or "the file" when it is empty; "The file" where the insert
// begins a sentence. The rest of the text stays as it is. Both implementations
// of SystemMessage use it, so no insert ever shows raw.
std::string FillInserts(const std::string& text, const std::string& subject);

}  // namespace plat

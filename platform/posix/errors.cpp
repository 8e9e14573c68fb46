// The thread's last error and the system's English message texts.
#include "platform/errors.h"
#include "platform/posix/errnomap.h"

#include <cerrno>

namespace plat {
namespace {

// Each thread keeps its own last error, as on Windows, starting at success.
thread_local uint32_t tLastError = ERROR_SUCCESS;

struct MessageEntry {
    uint32_t Code;
    const char* Text;
};

// The system's texts, worded as the English system gives them.
constexpr MessageEntry kMessages[] = {
    {0, "The operation completed successfully.\r\n"},
    {1, "Incorrect function.\r\n"},
    {2, "The system cannot find the file specified.\r\n"},
    {3, "The system cannot find the path specified.\r\n"},
    {4, "The system cannot open the file.\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is invalid.\r\n"},
    {8, "Not enough memory resources are available to process this command.\r\n"},
    {11, "An attempt was made to load a program with an incorrect format.\r\n"},
    {13, "The data is invalid.\r\n"},
    {14, "Not enough memory resources are available to complete this operation.\r\n"},
    {15, "The system cannot find the drive specified.\r\n"},
    {17, "The system cannot move the file to a different disk drive.\r\n"},
    {18, "There are no more files.\r\n"},
    {19, "The media is write protected.\r\n"},
    {21, "The device is not ready.\r\n"},
    {29, "The system cannot write to the specified device.\r\n"},
    {30, "The system cannot read from the specified device.\r\n"},
    {31, "A device attached to the system is not functioning.\r\n"},
    {32, "The process cannot access the file because it is being used by another process.\r\n"},
    {33, "The process cannot access the file because another process has locked a portion of the file.\r\n"},
    {38, "Reached the end of the file.\r\n"},
    {39, "The disk is full.\r\n"},
    {50, "The request is not supported.\r\n"},
    {80, "The file exists.\r\n"},
    {87, "The parameter is incorrect.\r\n"},
    {109, "The pipe has been ended.\r\n"},
    {112, "There is not enough space on the disk.\r\n"},
    {123, "The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {145, "The directory is not empty.\r\n"},
    {183, "Cannot create a file when that file already exists.\r\n"},
    {193, "%1 is not a valid Win32 application.\r\n"},
    {206, "The filename or extension is too long.\r\n"},
    {222, "The file type being saved or retrieved has been blocked.\r\n"},
    {234, "More data is available.\r\n"},
    {259, "No more data is available.\r\n"},
    {267, "The directory name is invalid.\r\n"},
    {336, "An operation is not supported on a directory.\r\n"},
    {1010, "The configuration registry key is invalid.\r\n"},
    {1011, "The configuration registry key could not be opened.\r\n"},
    {1012, "The configuration registry key could not be read.\r\n"},
    {1013, "The configuration registry key could not be written.\r\n"},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion.\r\n"},
    {1155, "No application is associated with the specified file for this operation.\r\n"},
    {ERROR_GROUP_NOT_KEPT, "The file's group cannot be kept: the user running the updater is not a member of "
                           "that group.\r\n"},
};

}  // namespace

// Only the calling thread's value is read; an error set on another thread is never seen here.
uint32_t GetLastError() { return tLastError; }

void SetLastError(uint32_t code) { tLastError = code; }

// A linear search of the table; an unknown code gives an empty string. Code 193's text is the only
// one with an insert (%1), which FillInserts fills from subject.
std::string SystemMessage(uint32_t code, const std::string& subject) {
    for (const auto& m : kMessages)
        if (m.Code == code) return FillInserts(m.Text, subject);
    return {};
}

// Several errno values fold into one Windows code. Any value not listed gives ERROR_GEN_FAILURE.
uint32_t Win32FromErrno(int err) {
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    // Permission refusals, and a folder where a file is wanted, all read as access denied.
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EROFS: return ERROR_WRITE_PROTECT;
    // A running executable or a busy device reads as a sharing violation.
    case ETXTBSY:
    case EBUSY: return ERROR_SHARING_VIOLATION;
    // A would-block error here gives a lock violation. Callers that want a flock conflict reported
    // as a sharing violation must set that themselves.
    case EWOULDBLOCK: return ERROR_LOCK_VIOLATION;
    case EEXIST: return ERROR_FILE_EXISTS;
    // Out of space, over quota and over the file-size limit all read as a full disk.
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    // 17 is the table's code for moving a file to another drive, so a rename across file systems
    // reads that way.
    case EXDEV: return 17;  // ERROR_NOT_SAME_DEVICE
    // A loop of symbolic links reads as a path that cannot be found.
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    // An I/O error falls in with every unlisted errno as a general failure.
    case EIO:
    default: return ERROR_GEN_FAILURE;
    }
}

}  // namespace plat

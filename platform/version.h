#pragma once
// Version resources and icons of executables.
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

// The size of the file's version information; 0 when it has none. `handle` is
// set to 0 (kept for the shape of the system call).
uint32_t GetFileVersionInfoSize(const std::string& fileName, uint32_t* handle);
// Reads the version information into `data` (of `size` bytes).
bool GetFileVersionInfo(const std::string& fileName, uint32_t handle, uint32_t size, void* data);
// Looks a value up by path ("\\", "\\VarFileInfo\\Translation",
// "\\StringFileInfo\\040904E4\\CompanyName"); names match without regard to case.
// For text values `length` counts characters (with the NUL), as the ANSI query does.
bool VerQueryValue(const void* block, const std::string& subBlock, const void** buffer, uint32_t* length);

// An icon: the .ico image bytes of one icon group (header, directory, images).
struct IconData {
    std::string Ico;
    int Width = 0;
    int Height = 0;
};
using HICON = std::shared_ptr<const IconData>;

// The icon of the given index in the file's icon groups; empty when there is none.
HICON ExtractIcon(const std::string& fileName, int index);

}  // namespace plat

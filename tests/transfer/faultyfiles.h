#pragma once
// A file service that fails where a real disk cannot be made to fail on
// demand: a disk that fills up, a refused create or replace, a read error in
// the middle of a file, a source that disappears between two opens. Everything
// else goes to the real files.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "platform/errors.h"
#include "platform/files.h"

class FaultyFiles : public plat::FileService {
public:
    FaultyFiles() { plat::SetFiles(this); }
    ~FaultyFiles() override { plat::SetFiles(nullptr); }

    // New files (the copier's temporary files) take at most this many bytes in all.
    int64_t WriteLimit = -1;
    uint32_t WriteError = plat::ERROR_DISK_FULL;
    // New files cannot be created.
    uint32_t CreateNewError = 0;
    // MoveReplace fails with this code.
    uint32_t MoveError = 0;
    // Closing a new file fails with this code (the handle is closed all the same).
    uint32_t CloseError = 0;
    // Reads of a file opened for copying fail after this many good reads.
    int ReadsBeforeError = -1;
    uint32_t ReadError = plat::ERROR_READ_FAULT;
    // The open that only takes a size (shared for reading and writing) fails.
    uint32_t SizeOpenError = 0;
    // The file is deleted right before it is opened for copying.
    bool VanishBeforeCopy = false;
    // New files swallow what is written without storing it.
    bool DiscardWrites = false;
    // Files opened for copying give zeros up to their real size without being
    // read (a large sparse file costs no time).
    bool ZeroReads = false;

    int64_t BytesWritten = 0;
    int MoveCalls = 0;

    plat::FileHandle OpenRead(const std::string& name, plat::Share share) override {
        if (share == plat::Share::ReadWrite && SizeOpenError) {
            plat::SetLastError(SizeOpenError);
            return plat::kInvalidHandle;
        }
        if (share == plat::Share::Read && VanishBeforeCopy) FileService::DeleteFile(name);
        plat::FileHandle h = FileService::OpenRead(name, share);
        if (h != plat::kInvalidHandle && share == plat::Share::Read) {
            FSources.insert(h);
            FLeft[h] = FileService::Size(h);
        }
        return h;
    }
    plat::FileHandle CreateNew(const std::string& name) override {
        if (CreateNewError) {
            plat::SetLastError(CreateNewError);
            return plat::kInvalidHandle;
        }
        plat::FileHandle h = FileService::CreateNew(name);
        if (h != plat::kInvalidHandle) FTargets.insert(h);
        return h;
    }
    int64_t Read(plat::FileHandle h, void* buffer, int64_t count) override {
        if (FSources.count(h) && ReadsBeforeError >= 0 && FReads++ >= ReadsBeforeError) {
            plat::SetLastError(ReadError);
            return -1;
        }
        if (ZeroReads && FSources.count(h)) {
            const int64_t n = std::min(count, FLeft[h]);
            std::memset(buffer, 0, static_cast<size_t>(n));
            FLeft[h] -= n;
            return n;
        }
        return FileService::Read(h, buffer, count);
    }
    int64_t Write(plat::FileHandle h, const void* buffer, int64_t count) override {
        if (!FTargets.count(h)) return FileService::Write(h, buffer, count);
        int64_t n = count;
        if (WriteLimit >= 0 && BytesWritten + n > WriteLimit) n = WriteLimit - BytesWritten;
        if (n > 0 && !DiscardWrites) n = FileService::Write(h, buffer, n);
        if (n > 0) BytesWritten += n;
        if (n < count) {
            plat::SetLastError(WriteError);
            return n > 0 ? n : -1;
        }
        return n;
    }
    bool MoveReplace(const std::string& from, const std::string& to) override {
        ++MoveCalls;
        if (MoveError) {
            plat::SetLastError(MoveError);
            return false;
        }
        return FileService::MoveReplace(from, to);
    }
    bool Close(plat::FileHandle h) override {
        const bool target = FTargets.erase(h) > 0;
        FSources.erase(h);
        FLeft.erase(h);
        const bool ok = FileService::Close(h);
        if (target && CloseError) {
            plat::SetLastError(CloseError);
            return false;
        }
        return ok;
    }

private:
    std::set<plat::FileHandle> FSources, FTargets;
    std::map<plat::FileHandle, int64_t> FLeft;
    int FReads = 0;
};

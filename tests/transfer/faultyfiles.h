#pragma once
// A file service that fails where a real disk cannot be made to fail on
// demand: a disk that fills up, a refused create or replace, a read error in
// the middle of a file, a flush or close that fails, a source held by another
// program. Everything else goes to the real files. Copies between files go
// through this double's own Read and Write, one block of 8192 bytes at a time,
// so that their faults apply to them.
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
    // Flushing a new file fails with this code (its data did not reach the file).
    uint32_t FlushError = 0;
    // Closing a new file fails with this code (the handle is closed all the same).
    uint32_t CloseError = 0;
    // Reads of a file opened for copying fail after this many good reads.
    int ReadsBeforeError = -1;
    uint32_t ReadError = plat::ERROR_READ_FAULT;
    // Every open of a source fails with this code (held with no sharing, access refused).
    uint32_t SourceOpenError = 0;
    // The source is held by another writer that lets readers in: the double
    // holds it with no sharing while it is opened for copying.
    bool HoldSource = false;
    // New files swallow what is written without storing it.
    bool DiscardWrites = false;
    // Files opened for copying give zeros up to their real size without being
    // read (a large sparse file costs no time).
    bool ZeroReads = false;

    int64_t BytesWritten = 0;
    int MoveCalls = 0;

    plat::FileHandle OpenSource(const std::string& name, plat::FileInfo& info) override {
        if (SourceOpenError) {
            plat::SetLastError(SourceOpenError);
            return plat::kInvalidHandle;
        }
        const plat::FileHandle held = HoldSource ? FileService::OpenRead(name, plat::Share::None) : plat::kInvalidHandle;
        plat::FileHandle h = FileService::OpenSource(name, info);
        if (held != plat::kInvalidHandle) {
            const uint32_t code = plat::GetLastError();
            FileService::Close(held);
            plat::SetLastError(code);
        }
        if (h != plat::kInvalidHandle) {
            FSources.insert(h);
            FLeft[h] = info.Size;
        }
        return h;
    }
    plat::FileHandle OpenRead(const std::string& name, plat::Share share) override {
        if (SourceOpenError) {
            plat::SetLastError(SourceOpenError);
            return plat::kInvalidHandle;
        }
        return FileService::OpenRead(name, share);
    }
    plat::FileHandle CreateNew(const std::string& name, uint32_t mode) override {
        if (CreateNewError) {
            plat::SetLastError(CreateNewError);
            return plat::kInvalidHandle;
        }
        plat::FileHandle h = FileService::CreateNew(name, mode);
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
    // A block through Read and Write; a write that takes less fails the copy.
    int64_t CopyRange(plat::FileHandle from, plat::FileHandle to, int64_t count, bool& readFailed) override {
        char block[8192];
        readFailed = false;
        const int64_t got = Read(from, block, std::min<int64_t>(count, sizeof block));
        if (got <= 0) {
            readFailed = got < 0;
            return got;
        }
        return Write(to, block, got) == got ? got : -1;
    }
    bool Flush(plat::FileHandle h) override {
        if (FTargets.count(h) && FlushError) {
            plat::SetLastError(FlushError);
            return false;
        }
        return FileService::Flush(h);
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

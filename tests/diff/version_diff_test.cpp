// Our PE reader (the Linux build's GetFileVersionInfo and VerQueryValue) beside
// the system's own functions, called by version_probe.exe under wine, on every
// PE fixture: the same report must come out of both.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "platform/paths.h"
#include "platform/version.h"
#include "tests/diff/winebox.h"

namespace fs = std::filesystem;

namespace {

const char* const kNames[] = {"CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyRight",
                              "legalcopyright", "OriginalFilename", "ProductName", "ProductVersion", "Comments",
                              "BuildInfo", "NoSuchValue"};

void Strings(std::ostringstream& out, const void* block, const std::string& table) {
    for (const char* name : kNames) {
        const void* value = nullptr;
        uint32_t len = 0;
        out << "string " << table << " " << name << " ";
        if (plat::VerQueryValue(block, "\\StringFileInfo\\" + table + "\\" + name, &value, &len) && value)
            out << "found " << Hex(static_cast<const char*>(value)) << "\n";
        else
            out << "none\n";
    }
}

uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// The probe's report, made with our reader.
std::string OurReport(const std::vector<std::string>& files) {
    std::ostringstream out;
    char buf[160];
    for (size_t i = 0; i < files.size(); ++i) {
        out << "file " << i + 1 << "\n";
        uint32_t handle = 0;
        const uint32_t size = plat::GetFileVersionInfoSize(files[i], &handle);
        if (size == 0) {
            out << "no version information\n";
            continue;
        }
        std::string block(size, '\0');
        if (!plat::GetFileVersionInfo(files[i], handle, size, block.data())) {
            out << "read failed\n";
            continue;
        }
        const void* fixed = nullptr;
        uint32_t len = 0;
        if (plat::VerQueryValue(block.data(), "\\", &fixed, &len) && fixed && len >= 52) {
            const auto* f = static_cast<const uint8_t*>(fixed);
            // dwSignature, file and product versions, flags mask, flags, OS, type, subtype (dwStrucVersion skipped).
            std::snprintf(buf, sizeof buf, "fixed %08x %08x %08x %08x %08x %08x %08x %08x %08x %08x\n", U32(f),
                          U32(f + 8), U32(f + 12), U32(f + 16), U32(f + 20), U32(f + 24), U32(f + 28), U32(f + 32),
                          U32(f + 36), U32(f + 40));
            out << buf;
        } else {
            out << "fixed none\n";
        }
        const void* tr = nullptr;
        std::string first;
        if (plat::VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &tr, &len) && tr) {
            out << "translation";
            const auto* t = static_cast<const uint8_t*>(tr);
            for (uint32_t k = 0; k + 4 <= len; k += 4) {
                std::snprintf(buf, sizeof buf, "%04X%04X", t[k] | (t[k + 1] << 8), t[k + 2] | (t[k + 3] << 8));
                out << " " << buf;
                if (k == 0) first = buf;
            }
            out << "\n";
        } else {
            out << "translation none\n";
        }
        if (!first.empty()) Strings(out, block.data(), first);
        for (const char* table : {"040904E4", "040904B0", "040704B0"}) Strings(out, block.data(), table);
    }
    return out.str();
}

std::string WithoutCR(std::string s) {
    std::erase(s, '\r');
    return s;
}

TEST(VersionDiffTest, OurReaderAnswersAsVerQueryValue) {
    WineBox& box = WineBox::Get();
    std::vector<std::string> hosts;
    // The damaged fixtures stay out: wine's own reader runs past the end of a
    // resource whose directory points outside the file (a page fault in
    // GetFileVersionInfoW), so it gives no answer to compare with.
    for (const char* f : {"version_en64", "version_en32", "version_de32", "nofileversion64", "notranslation64",
                          "mismatch64", "icons64", "noresources64"})
        hosts.push_back(std::string(UPD_FIXTURES_DIR) + "/" + f + ".exe");
    for (const char* f : {"Demo_old", "Demo_new", "Demo_noversion"})
        hosts.push_back(std::string(UPD_APP_FIXTURES_DIR) + "/" + f + ".exe");
    hosts.push_back(WindowsUpdater());   // the program's own resource, as the Windows build carries it
    std::vector<std::string> names;
    for (const std::string& h : hosts) {
        ASSERT_TRUE(fs::exists(h)) << h;
        names.push_back(plat::WinName(h));
    }

    const std::string ours = OurReport(names);
    const ProgramResult system = box.RunWine(UPD_DIFF_PROBES_DIR "/version_probe.exe", names, {}, box.Root());
    ASSERT_EQ(system.ExitCode, 0) << system.Describe();
    // The report says something: the first fixture's values are there.
    EXPECT_NE(ours.find("string 040904E4 LegalCopyRight found " + Hex("Copyright (c) 2024 Acme Widgets")),
              std::string::npos)
        << ours;
    EXPECT_EQ(ours, WithoutCR(system.Out));
}

}  // namespace

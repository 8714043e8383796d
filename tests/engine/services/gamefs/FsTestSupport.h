#pragma once
// Scratch work directories with the game roots made, and zip archives built
// by Python's zipfile module, including malformed ones.
#include "engine/services/files/FileSystem.h"
#include "engine/services/gamefs/GamePath.h"
#include "support/Files.h"
#include "support/RequiredTool.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fstest {

using nimbotest::fileText;
using nimbotest::putFile;

// Runs a Python program with `zip` bound to a zipfile.ZipFile writing
// `archive`, then `after` (plain Python, `path` bound to the archive's path)
// once it is closed. True when Python succeeded.
inline bool pythonZip(const std::filesystem::path& archive, const std::string& body,
                      const std::string& after = "") {
    const std::filesystem::path script = archive.string() + ".py";
    std::ofstream(script) << "import zipfile, sys\n"
                          << "path = sys.argv[1]\n"
                          << "with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as zip:\n"
                          << "    pass\n"
                          << body << "\n"
                          << after << "\n";
    const std::string command =
        std::string(nimbotest::kSystemPython) + " '" + script.string() + "' '" + archive.string() + "'";
    const bool ok = std::system(command.c_str()) == 0;
    std::filesystem::remove(script);
    return ok;
}

// Body lines for pythonZip: each entry written with writestr.
inline std::string zipEntries(std::initializer_list<std::pair<std::string, std::string>> entries) {
    std::string body = "with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as zip:\n";
    for (const auto& [name, content] : entries)
        body += "    zip.writestr(zipfile.ZipInfo(" + std::string("'") + name +
                "', (2020, 5, 17, 10, 30, 4)), " + "'" + content + "')\n";
    return body;
}

class WorkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        NIMBO_REQUIRE_TOOL(::access(nimbotest::kSystemPython, X_OK) == 0, nimbotest::kSystemPython);
        work = tmp.path() / "work";
        std::filesystem::create_directories(work);
        nimbo::FileSystem::reset();
        nimbo::FileSystem::clearPackages();
        nimbo::FileSystem::setWorkDirectory(work.string() + "/");
        nimbo::GamePath::initRoots();
    }
    void TearDown() override {
        nimbo::FileSystem::clearPackages();
        nimbo::FileSystem::reset();
        nimbo::GamePath::clearRoots();
    }
    // Opens a package made of the entries (all dated 2020-05-17 10:30:04).
    void openPackage(std::initializer_list<std::pair<std::string, std::string>> entries) {
        const auto archive = tmp.path() / ("pkg" + std::to_string(++packages) + ".zip");
        ASSERT_TRUE(pythonZip(archive, zipEntries(entries)));
        ASSERT_TRUE(nimbo::FileSystem::addPackage(archive.string()));
    }

    nimbotest::TempDir tmp;
    std::filesystem::path work;
    int packages = 0;
};

} // namespace fstest

#pragma once
// The picture files of the image tests, made by make_images.py (its path is
// the test path NIMBO_IMAGE_MAKER) into a scratch folder removed with this.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/RequiredTool.h"
#include "support/TempDir.h"

namespace imagetest {

class ImageFiles {
public:
    // `options`: make_images.py's options after the folder ("--bomb 2048").
    explicit ImageFiles(const std::string& options) {
        const std::string command = std::string(nimbotest::kSystemPython) + " '" + NIMBO_IMAGE_MAKER + "' '" +
                                    dir_.path().string() + "' " + options;
        made_ = std::system(command.c_str()) == 0;
    }
    bool made() const { return made_; }
    const std::filesystem::path& path() const { return dir_.path(); }
    std::string operator/(const std::string& name) const { return (dir_.path() / name).string(); }

private:
    nimbotest::TempDir dir_;
    bool made_ = false;
};

} // namespace imagetest

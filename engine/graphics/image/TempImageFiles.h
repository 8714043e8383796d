#pragma once
// Names of the temporary image files that canvases save themselves to:
// "tmp_" + counter + seconds + microseconds + extension under the temporary
// root. The game's file system can replace the maker so that the script
// receives a path under its own roots.
#include <functional>
#include <string>

namespace nimbo {

class TempImageFiles {
public:
    struct Path {
        std::string disk;   // where the file is written
        std::string script; // what the script is given
    };
    using Maker = std::function<Path(const std::string& extension)>;

    static Path make(const std::string& extension);
    // An empty maker restores the default (the sandbox's temporary directory).
    static void setMaker(Maker maker);
};

} // namespace nimbo

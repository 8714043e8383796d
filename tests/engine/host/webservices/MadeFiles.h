#pragma once
// Media files for the pages to load, made by Python (Debian's), not by the
// engine that decodes them.
#include "support/Files.h"
#include "support/RequiredTool.h"
#include "support/TempDir.h"

#include <cstdio>
#include <string>

namespace nimbotest {

// The bytes a Python script writes to its standard output.
inline std::string pythonOutput(const std::string& script) {
    TempDir dir;
    putFile(dir / "make.py", script);
    FILE* p = popen((std::string(kSystemPython) + " '" + (dir / "make.py").string() + "'").c_str(), "r");
    std::string out;
    if (!p)
        return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    pclose(p);
    return out;
}

// A 3 x 2 opaque red RGBA PNG.
inline std::string redPngFile() {
    return pythonOutput(
        "import zlib,struct,sys\n"
        "w,h=3,2\n"
        "raw=b''.join(b'\\x00'+b'\\xff\\x00\\x00\\xff'*w for _ in range(h))\n"
        "c=lambda t,d: struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d))\n"
        "sys.stdout.buffer.write(b'\\x89PNG\\r\\n\\x1a\\n'+c(b'IHDR',struct.pack('>IIBBBBB',w,h,"
        "8,6,0,0,0))+c(b'IDAT',zlib.compress(raw))+c(b'IEND',b''))\n");
}

// A tenth of a second of a tone in 16-bit mono WAV.
inline std::string wavFile(int tone) {
    return pythonOutput("import wave,io,sys,struct,math\n"
                        "b=io.BytesIO()\n"
                        "w=wave.open(b,'wb')\n"
                        "w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)\n"
                        "w.writeframes(b''.join(struct.pack('<h',int(8000*math.sin(i*" +
                        std::to_string(tone) +
                        "/8000.0*6.283))) for i in range(800)))\n"
                        "w.close()\n"
                        "sys.stdout.buffer.write(b.getvalue())\n");
}

} // namespace nimbotest

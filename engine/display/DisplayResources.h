#pragma once
// The display list's shared resources behind their script objects: bitmap
// data (a texture source shown by bitmap, mesh, particle and quad-batch
// nodes) and filter records (a shader kind with its uniforms and padding).
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace nimbo {

class BitmapDataEntry;
class DisplayNode;
class ScriptObject;
class WebGLTexture;

// A weak, counted link to an entry: holders may outlive the entry and then
// see none. The entry holds one count of its own.
struct BitmapDataRef {
    BitmapDataEntry* entry = nullptr;
    std::int32_t count = 1;

    void retain() { ++count; }
    // Deletes the reference when the count reaches 0.
    void release();
};

struct CompressedTextureData {
    std::vector<std::uint8_t> bytes;
    std::int32_t width = 0, height = 0, level = 0, internalFormat = 0;
};

class BitmapDataEntry {
public:
    enum Source : std::int32_t {
        SOURCE_NONE = -1,
        SOURCE_IMAGE = 0,
        SOURCE_RENDER_BUFFER = 1,
        SOURCE_COMPRESSED = 2
    };

    BitmapDataEntry();
    ~BitmapDataEntry();
    BitmapDataEntry(const BitmapDataEntry&) = delete;
    BitmapDataEntry& operator=(const BitmapDataEntry&) = delete;

    // Command 166: (-1) clears the source, (3, v) sets the alpha source,
    // anything else sets the source type and id.
    void setSource(std::int32_t type, std::int32_t value);
    void addUser(std::int32_t nodeId);
    void removeUser(std::int32_t nodeId);

    BitmapDataRef* ref;
    std::int32_t sourceType = SOURCE_NONE;
    std::int32_t sourceId = -1;
    WebGLTexture* texture = nullptr;
    ScriptObject* owner = nullptr;
    std::int32_t id = 0;
    std::int32_t alphaSourceId = -1;
    CompressedTextureData* compressed = nullptr;
    std::vector<std::int32_t> users;
};

class FilterRecord {
public:
    enum Kind : std::int32_t { KIND_COLOR_TRANSFORM = 1, KIND_BLUR = 2, KIND_GLOW = 3, KIND_CUSTOM = 4 };
    struct Range {
        std::int32_t start = 0;
        std::int32_t count = 0;
    };

    FilterRecord();
    // Detaches the record from every node that lists it.
    ~FilterRecord();
    FilterRecord(const FilterRecord&) = delete;
    FilterRecord& operator=(const FilterRecord&) = delete;

    void setSources(const std::string& vertex, const std::string& fragment, const std::string& names);
    void setUniformNames(const std::string& names);
    // False (logged) when the length differs from the first data's.
    bool setUniformData(const double* values, std::size_t count);
    // Command 173: replaces the values of uniform `index` when it holds n.
    bool setUniformValues(std::int32_t index, const double* values, std::size_t n);
    void setPadding(float top, float bottom, float left, float right);

    void addUser(DisplayNode* node) { users.push_back(node); }
    void removeUser(DisplayNode* node);

    std::int32_t id = 0;
    ScriptObject* owner = nullptr;
    float paddingTop = 0, paddingBottom = 0, paddingLeft = 0, paddingRight = 0;
    bool hasPadding = false;
    std::int32_t kind = 0;
    std::string vertexSource, fragmentSource;
    std::uint32_t program = 0;
    std::vector<double> uniformData;
    bool hasUniformData = false;
    std::vector<Range> ranges;
    std::unordered_map<std::string, std::int32_t> names;
    // Nodes whose filter lists hold this record (once per occurrence).
    std::vector<DisplayNode*> users;
};

} // namespace nimbo

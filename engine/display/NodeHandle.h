#pragma once
// The native objects behind the display list's script classes: NrNode
// (a node made by type), NativeBitmapData, NativeFilter and
// NativeRenderBuffer. When a script object is collected its native resource
// is only queued; the release flush at the end of the frame destroys it.
// `nativeId` is -1 once the resource is gone (or was never made).
#include "engine/runtime/script/JSForward.h"

#include <cstdint>

#include "engine/runtime/script/ScriptObject.h"

namespace nimbo {

struct BitmapDataRef;
class BitmapDataEntry;
class DisplayNode;
class FilterRecord;
class RenderBuffer;

class NodeFactory {
public:
    // The node of a script type (0, 1, 7 to 14), or null (logged) for any
    // other type or a kind not built into this engine.
    static DisplayNode* createNode(std::int32_t type);
};

class NodeHandle : public ScriptObject {
public:
    explicit NodeHandle(std::int32_t type);
    ~NodeHandle() override;
    void createJSObject(JSContextRef ctx) override;

    std::int32_t getNodeId() const;
    void forgetNode() { node = nullptr; }

    std::int32_t nodeType;
    DisplayNode* node = nullptr;
};

class NativeBitmapData : public ScriptObject {
public:
    // Needs a display list (the caller checks).
    NativeBitmapData();
    ~NativeBitmapData() override;
    void createJSObject(JSContextRef ctx) override;

    BitmapDataEntry* entry() const;
    std::int32_t nativeId() const;
    void addCompressedTextureData(const void* bytes, std::size_t length, std::int32_t width,
                                  std::int32_t height, std::int32_t level, std::int32_t internalFormat);

    BitmapDataRef* ref = nullptr;
};

class NativeFilter : public ScriptObject {
public:
    NativeFilter();
    ~NativeFilter() override;
    void createJSObject(JSContextRef ctx) override;
    std::int32_t nativeId() const;

    FilterRecord* record = nullptr;
};

class NativeRenderBuffer : public ScriptObject {
public:
    NativeRenderBuffer();
    ~NativeRenderBuffer() override;
    void createJSObject(JSContextRef ctx) override;
    std::int32_t nativeId() const;

    RenderBuffer* buffer = nullptr;
};

// NrNode, NativeBitmapData, NativeFilter and NativeRenderBuffer on `target`.
void installDisplayClasses(JSContextRef ctx, JSObjectRef target);
// Has installDisplayClasses run at every script set-up.
void registerDisplayScriptClasses();

} // namespace nimbo

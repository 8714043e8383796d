#pragma once
// The WebGL extensions: one table of what each offers (its script class, its
// constants, the shader directive it allows, the GL it needs) and the native
// object behind a script extension object. A context makes one object per
// extension, on the first getExtension that names it, and hands out that same
// object afterwards; until then the extension's constants, functions and
// shader directive are refused.
#include <cstdint>
#include <string>

#include "engine/runtime/script/ScriptObject.h"

namespace nimbo {

class WebGLRenderingContext;

class WebGLExtensionObject : public ScriptObject {
public:
    // Extension ids: the row of the table (kNone for no extension).
    enum Id : int {
        kStandardDerivatives = 10,
        kTextureFloat = 12,
        kCompressedETC1 = 20,
        kCompressedPVRTC = 21,
        kNone = 29,
        kInstancedArrays = 30,
        kVertexArrayObject,
        kElementIndexUint,
        kBlendMinmax,
        kTextureFilterAnisotropic,
        kTextureFloatLinear,
        kDebugRendererInfo,
        kFragDepth,
        kDebugShaders,
        kTextureHalfFloat,
        kTextureHalfFloatLinear,
        kColorBufferHalfFloat,
        kColorBufferFloat,
        kDepthTexture,
        kFloatBlend,
        kFboRenderMipmap,
        kLoseContext,
        kCompressedETC,
        kCompressedS3TC,
        kCompressedS3TCsRGB,
        kCompressedASTC,
        kSRGB,
        kDrawBuffers,
        kMultiDraw,
        kEXTColorBufferFloat, // WebGL 2's float colour buffers
        kShaderTextureLod,
        kCompressedRGTC,
        kCompressedBPTC,
    };

    WebGLExtensionObject(WebGLRenderingContext* context, int id) : context_(context), id_(id) {}
    void createJSObject(JSContextRef ctx) override;
    virtual int id() const { return id_; }
    // The WebGL name, or null for an id outside the table.
    virtual const char* name() const;
    // Not retained: the context clears it when it goes first.
    WebGLRenderingContext* context() const { return context_; }
    void detachContext() { context_ = nullptr; }
    // An object of a context that was lost and restored since it was made:
    // it stays lost (its calls do nothing) while the restored context hands
    // out new objects.
    bool lost() const { return lost_; }
    void markLost() { lost_ = true; }

private:
    WebGLRenderingContext* context_;
    int id_;
    bool lost_ = false;
};

// One row of the extension table. WebGL 2 adds rows (and versions bits)
// here, never a second table.
struct WebGLExtensionRow {
    int id;
    const char* name;        // the WebGL name
    const char* scriptClass; // the class of its script object
    // GL extensions the context underneath must list, space-separated; a
    // leading "ES3 " asks for an OpenGL ES 3 context as well. Empty: none.
    const char* needs;
    // The shader directive it allows ("#extension NAME : enable"), or null.
    const char* directive;
    // The WebGL versions it is offered in (bit 0: WebGL 1, bit 1: WebGL 2),
    // and kCoreInWebGL2 for one WebGL 2 has in its core.
    unsigned versions;
    static constexpr unsigned kCoreInWebGL2 = 4;
    // Its constants, ending with a null name.
    struct Constant {
        const char* name;
        std::uint32_t value;
    };
    const Constant* constants;
};

// The rows in the order getSupportedExtensions lists them, ending with a row
// of id kNone.
const WebGLExtensionRow* webglExtensionRows();
const WebGLExtensionRow* webglExtensionRow(int id);

} // namespace nimbo

#pragma once
// The native object behind a script WebGL extension object. A new one is made
// by every successful getExtension call.
#include <string>

#include "engine/runtime/script/ScriptObject.h"

namespace nimbo {

class WebGLRenderingContext;

class WebGLExtensionObject : public ScriptObject {
public:
    // Extension ids of the WebGL names.
    enum Id : int {
        kStandardDerivatives = 10,
        kTextureFloat = 12,
        kCompressedETC1 = 20,
        kCompressedPVRTC = 21,
        kNone = 29,
    };

    WebGLExtensionObject(WebGLRenderingContext* context, int id) : context_(context), id_(id) {}
    void createJSObject(JSContextRef ctx) override;
    virtual int id() const { return id_; }
    // The WebGL name, or null for an id outside the table.
    virtual const char* name() const;
    // Not retained: the context may go first.
    WebGLRenderingContext* context() const { return context_; }

private:
    WebGLRenderingContext* context_;
    int id_;
};

} // namespace nimbo

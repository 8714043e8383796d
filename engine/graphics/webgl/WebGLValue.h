#pragma once
// Plain C++ values that cross the native WebGL API: the answer of the
// getParameter-like queries, an array argument with its element kind, and the
// two small result records (active info, shader precision).
#include <GLES2/gl2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/graphics/webgl/WebGLObjects.h"
#include "engine/runtime/script/NativeValue.h"

namespace nimbo {

// A typed array or ArrayBuffer argument seen in place: its bytes, its byte
// length and its element kind as NativeKind (NV_UINT8 also stands for
// Uint8ClampedArray; NV_ARRAYBUFFER for a plain buffer). A null `data` is the
// script's null.
struct WebGLArrayView {
    void* data = nullptr;
    std::size_t byteLength = 0;
    std::uint32_t kind = NV_UINT8;

    WebGLArrayView() = default;
    WebGLArrayView(void* bytes, std::size_t length, std::uint32_t elementKind = NV_UINT8)
        : data(bytes), byteLength(length), kind(elementKind) {}
    WebGLArrayView(const void* bytes, std::size_t length, std::uint32_t elementKind = NV_UINT8)
        : data(const_cast<void*>(bytes)), byteLength(length), kind(elementKind) {}
    bool isNull() const { return data == nullptr; }
};

// What getActiveAttrib and getActiveUniform answer.
struct WebGLActiveInfo {
    std::string name;
    GLint size = 0;
    GLenum type = 0;
};

// What getShaderPrecisionFormat answers.
struct WebGLShaderPrecisionFormat {
    GLint rangeMin = 0;
    GLint rangeMax = 0;
    GLint precision = 0;
};

// A tagged query answer. Numbers are doubles (signed, unsigned and float GL
// values all fit); arrays keep their typed-array kind.
class WebGLValue {
public:
    enum class Kind {
        Undefined,
        Null,
        Bool,
        Number,
        String,
        Int32Array,
        Uint32Array,
        Float32Array,
        Uint8Array,
        Object,
        BoolArray, // a script array of booleans (bvec uniforms), in bytes()
    };

    WebGLValue() = default;
    static WebGLValue null() { return WebGLValue(Kind::Null); }
    static WebGLValue boolean(bool b) {
        WebGLValue v(Kind::Bool);
        v.number_ = b ? 1 : 0;
        return v;
    }
    static WebGLValue number(double d) {
        WebGLValue v(Kind::Number);
        v.number_ = d;
        return v;
    }
    static WebGLValue string(std::string s) {
        WebGLValue v(Kind::String);
        v.text_ = std::move(s);
        return v;
    }
    static WebGLValue int32Array(std::vector<std::int32_t> values) {
        WebGLValue v(Kind::Int32Array);
        v.ints_ = std::move(values);
        return v;
    }
    static WebGLValue uint32Array(std::vector<std::uint32_t> values) {
        WebGLValue v(Kind::Uint32Array);
        v.uints_ = std::move(values);
        return v;
    }
    static WebGLValue float32Array(std::vector<float> values) {
        WebGLValue v(Kind::Float32Array);
        v.floats_ = std::move(values);
        return v;
    }
    static WebGLValue uint8Array(std::vector<std::uint8_t> values) {
        WebGLValue v(Kind::Uint8Array);
        v.bytes_ = std::move(values);
        return v;
    }
    static WebGLValue boolArray(std::vector<std::uint8_t> values) {
        WebGLValue v(Kind::BoolArray);
        v.bytes_ = std::move(values);
        return v;
    }
    // Null when the object is null; otherwise holds one reference.
    static WebGLValue object(WebGLObject* o) {
        if (!o)
            return null();
        WebGLValue v(Kind::Object);
        v.object_ = o;
        return v;
    }

    Kind kind() const { return kind_; }
    bool isUndefined() const { return kind_ == Kind::Undefined; }
    bool isNull() const { return kind_ == Kind::Null; }
    bool toBool() const { return number_ != 0; }
    double toNumber() const { return number_; }
    const std::string& text() const { return text_; }
    const std::vector<std::int32_t>& ints() const { return ints_; }
    const std::vector<std::uint32_t>& uints() const { return uints_; }
    const std::vector<float>& floats() const { return floats_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    WebGLObject* objectValue() const { return object_.get(); }

    // The same value as a NativeValue that owns its copies (the caller
    // destroys it, e.g. with NativeValueHolder).
    NativeValue toNativeValue() const;

private:
    explicit WebGLValue(Kind k) : kind_(k) {}

    Kind kind_ = Kind::Undefined;
    double number_ = 0;
    std::string text_;
    std::vector<std::int32_t> ints_;
    std::vector<std::uint32_t> uints_;
    std::vector<float> floats_;
    std::vector<std::uint8_t> bytes_;
    ObjectRef<WebGLObject> object_;
};

} // namespace nimbo

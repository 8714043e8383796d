#include "engine/graphics/raster/GLVectorBackend.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/raster/VectorContext.h"
#include "engine/runtime/base/Logger.h"

namespace nimbo {

namespace {

const char* kShaderHeader = "#version 100\n#define NANOVG_GL2 1\n#define UNIFORMARRAY_SIZE 11\n\n";

const char* kVertexShader = R"(
uniform vec2 viewSize;
uniform int flipY;
attribute vec2 vertex;
attribute vec2 tcoord;
#ifdef SOLID
attribute vec4 colour;
varying vec4 fcolour;
#ifdef SOLID_STROKE
varying vec2 ftcoord;
#endif
#else
varying vec2 ftcoord;
varying vec2 fpos;
#endif
void main(void) {
#ifdef SOLID
#ifdef SOLID_STROKE
    fcolour = colour;
    ftcoord = tcoord;
#elif defined(EDGE_AA)
    fcolour = colour * min(1.0, 1.0 - abs(tcoord.x * 2.0 - 1.0)) * min(1.0, tcoord.y);
#else
    fcolour = colour;
#endif
#else
    ftcoord = tcoord;
    fpos = vertex;
#endif
#if FLIP_MODE == 0
    float y = 2.0 * vertex.y / viewSize.y - 1.0;
#else
    float y = 1.0 - 2.0 * vertex.y / viewSize.y;
#endif
    if (flipY > 0) y = -y;
    gl_Position = vec4(2.0 * vertex.x / viewSize.x - 1.0, y, 0.0, 1.0);
}
)";

// Solid convex fills (SOLID defined): the colour comes with the vertex and
// the fringe's coverage, linear across each fringe triangle of a convex
// shape (u runs from 0.5 on the shape's edge to 1 outside), is worked out
// per vertex.
const char* kSolidFragmentShader = R"(
precision mediump float;
varying vec4 fcolour;
void main(void) {
    gl_FragColor = fcolour;
}
)";

// Opaque plain strokes of one width (SOLID_STROKE defined): the colour comes
// with the vertex, the edge's coverage is the general program's, worked out
// per pixel (it saturates inside the stroke).
const char* kSolidStrokeFragmentShader = R"(
precision mediump float;
uniform float strokeMult;
varying vec4 fcolour;
varying vec2 ftcoord;
void main(void) {
    gl_FragColor = fcolour * (min(1.0, (1.0 - abs(ftcoord.x * 2.0 - 1.0)) * strokeMult) * min(1.0, ftcoord.y));
}
)";

// Image quads: the texel times the global alpha, nothing else.
const char* kImageFragmentShader = R"(
precision mediump float;
uniform sampler2D tex;
uniform float alpha;
varying vec2 ftcoord;
void main(void) {
    gl_FragColor = texture2D(tex, ftcoord) * alpha;
}
)";

const char* kFragmentShader = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
uniform vec4 frag[UNIFORMARRAY_SIZE];
uniform sampler2D tex;
varying vec2 ftcoord;
varying vec2 fpos;

float roundRectDistance(vec2 pt, vec2 ext, float rad) {
    vec2 d = abs(pt) - (ext - vec2(rad, rad));
    return min(max(d.x, d.y), 0.0) + length(max(d, 0.0)) - rad;
}

float scissorMask(vec2 p) {
    mat3 m = mat3(frag[0].xyz, frag[1].xyz, frag[2].xyz);
    vec2 sc = abs((m * vec3(p, 1.0)).xy) - frag[8].xy;
    sc = vec2(0.5, 0.5) - sc * frag[8].zw;
    return clamp(sc.x, 0.0, 1.0) * clamp(sc.y, 0.0, 1.0);
}

vec4 adjustTexel(vec4 c, int texType) {
    if (texType == 1) return vec4(c.rgb * c.a, c.a);
    if (texType == 2) return vec4(c.r);
    return c;
}

void main(void) {
    int shaderType = int(frag[10].w);
    // Stencil passes only need coverage.
    if (shaderType == 2) {
        gl_FragColor = vec4(1.0, 1.0, 1.0, 1.0);
        return;
    }
    // No scissor is a zero matrix: skip the arithmetic.
    float scissor = 1.0;
    if (frag[0].x != 0.0 || frag[0].y != 0.0 || frag[1].x != 0.0 || frag[1].y != 0.0) scissor = scissorMask(fpos);
#ifdef EDGE_AA
    float strokeAlpha = min(1.0, (1.0 - abs(ftcoord.x * 2.0 - 1.0)) * frag[10].x) * min(1.0, ftcoord.y);
    if (strokeAlpha < frag[10].y) discard;
#else
    float strokeAlpha = 1.0;
#endif
    int texType = int(frag[10].z);
    mat3 paintMat = mat3(frag[3].xyz, frag[4].xyz, frag[5].xyz);
    vec4 innerCol = frag[6];
    vec4 outerCol = frag[7];
    vec2 extent = frag[9].xy;
    float radius = frag[9].z;
    float feather = frag[9].w;
    vec4 result;
    if (shaderType == 0 && innerCol == outerCol) {
        // A plain colour.
        result = innerCol * strokeAlpha * scissor;
    } else if (shaderType == 0) {
        vec2 pt = (paintMat * vec3(fpos, 1.0)).xy;
        float t = clamp((roundRectDistance(pt, extent, radius) + feather * 0.5) / feather, 0.0, 1.0);
        result = mix(innerCol, outerCol, t) * strokeAlpha * scissor;
    } else if (shaderType == 1) {
        vec2 pt = (paintMat * vec3(fpos, 1.0)).xy / extent;
        result = adjustTexel(texture2D(tex, pt), texType) * innerCol * strokeAlpha * scissor;
    } else if (shaderType == 3) {
        result = adjustTexel(texture2D(tex, ftcoord), texType) * scissor * innerCol;
    } else if (shaderType == 4) {
        vec2 pt = (paintMat * vec3(fpos, 1.0)).xy;
        float t = clamp((roundRectDistance(pt, extent, radius) + feather * 0.5) / feather, 0.0, 1.0);
        result = adjustTexel(texture2D(tex, vec2(t, t)), texType) * innerCol * strokeAlpha * scissor;
    } else if (shaderType == 7) {
        // The largest t whose circle (centre c0 + t cd, radius r0 + t dr)
        // passes through the point, from the first centre's frame; none
        // leaves the point transparent.
        vec2 pd = (paintMat * vec3(fpos, 1.0)).xy;
        float r0 = radius, dr = feather;
        float a = dot(extent, extent) - dr * dr;
        float b = dot(pd, extent) + r0 * dr;
        float c = dot(pd, pd) - r0 * r0;
        float t = 0.0;
        bool found = false;
        if (abs(a) < 1e-6) {
            if (abs(b) > 1e-6) {
                t = c / (2.0 * b);
                found = r0 + t * dr >= 0.0;
            }
        } else {
            float disc = b * b - a * c;
            if (disc >= 0.0) {
                float s = sqrt(disc);
                float hi = max((b + s) / a, (b - s) / a), lo = min((b + s) / a, (b - s) / a);
                if (r0 + hi * dr >= 0.0) {
                    t = hi;
                    found = true;
                } else if (r0 + lo * dr >= 0.0) {
                    t = lo;
                    found = true;
                }
            }
        }
        t = clamp(t, 0.0, 1.0);
        result = found ? adjustTexel(texture2D(tex, vec2(t, t)), texType) * innerCol * strokeAlpha * scissor
                       : vec4(0.0);
    } else if (shaderType == 5) {
        result = texture2D(tex, ftcoord) * innerCol.a * scissor;
    } else {
        result = texture2D(tex, ftcoord) * innerCol.a;
    }
    gl_FragColor = result;
}
)";

// Block layout (floats): scissor matrix 0-11, paint matrix 12-23, inner colour
// 24-27, outer colour 28-31, scissor extent 32-33, scissor scale 34-35, extent
// 36-37, radius 38, feather 39, stroke multiplier 40, stroke threshold 41,
// texture type 42, shader type 43.
enum BlockSlot {
    B_SCISSOR_MAT = 0,
    B_PAINT_MAT = 12,
    B_INNER = 24,
    B_OUTER = 28,
    B_SCISSOR_EXT = 32,
    B_SCISSOR_SCALE = 34,
    B_EXTENT = 36,
    B_RADIUS = 38,
    B_FEATHER = 39,
    B_STROKE_MULT = 40,
    B_STROKE_THR = 41,
    B_TEX_TYPE = 42,
    B_TYPE = 43,
};

void matrixToBlock(float* m, const float* t) {
    m[0] = t[0];
    m[1] = t[1];
    m[2] = 0;
    m[3] = 0;
    m[4] = t[2];
    m[5] = t[3];
    m[6] = 0;
    m[7] = 0;
    m[8] = t[4];
    m[9] = t[5];
    m[10] = 1;
    m[11] = 0;
}

void premultiplied(float* out, const VectorColor& c) {
    out[0] = c.r * c.a;
    out[1] = c.g * c.a;
    out[2] = c.b * c.a;
    out[3] = c.a;
}

bool opaquePlain(const VectorPaint& paint) {
    return paint.image == 0 && paint.innerColor.a >= 1.0f && paint.outerColor.a >= 1.0f;
}

const std::uint16_t kQuadIndices[6] = {2, 1, 0, 1, 2, 3};

// ---- table trampolines ----
GLVectorBackend* self(void* user) {
    return static_cast<GLVectorBackend*>(user);
}

} // namespace

VectorBackend GLVectorBackend::makeTable(int flags, int flipMode, GLuint targetFramebuffer,
                                         GLuint stencilRenderbuffer) {
    VectorBackend t;
    t.user = new GLVectorBackend(flags, flipMode, targetFramebuffer, stencilRenderbuffer);
    t.edgeAntiAlias = flags & FLAG_ANTIALIAS;
    t.create = [](void* u) { return self(u)->create() ? 1 : 0; };
    t.createTexture = [](void* u, int type, int w, int h, int fl, const std::uint8_t* d) {
        return self(u)->createTexture(type, w, h, fl, d);
    };
    t.deleteTexture = [](void* u, int id) { return self(u)->deleteTexture(id) ? 1 : 0; };
    t.updateTexture = [](void* u, int id, int x, int y, int w, int h, const std::uint8_t* d) {
        return self(u)->updateTexture(id, x, y, w, h, d) ? 1 : 0;
    };
    t.getTextureSize = [](void* u, int id, int* w, int* h) {
        return self(u)->getTextureSize(id, w, h) ? 1 : 0;
    };
    t.viewport = [](void* u, float w, float h, float r) { self(u)->setViewport(w, h, r); };
    t.cancel = [](void* u) { self(u)->cancel(); };
    t.flush = [](void* u, int flip) { self(u)->flush(flip); };
    t.fill = [](void* u, const VectorPaint& p, CompositeState op, const VectorScissor& s, float f,
                const float* b, const VectorPath* paths, int n,
                int rule) { self(u)->renderFill(p, op, s, f, b, paths, n, rule); };
    t.stroke = [](void* u, const VectorPaint& p, CompositeState op, const VectorScissor& s, float f, float w,
                  const VectorPath* paths, int n) { self(u)->renderStroke(p, op, s, f, w, paths, n); };
    t.clipPush = [](void* u, CompositeState op, const VectorPath* paths, int n) {
        self(u)->renderClipPush(op, paths, n);
    };
    t.clipPop = [](void* u) { self(u)->renderClipPop(); };
    t.text = [](void* u, std::unique_ptr<TextDrawCommand> c, CompositeState op, const VectorPaint& p,
                const VectorScissor& s) { self(u)->renderText(std::move(c), op, p, s); };
    t.image = [](void* u, std::unique_ptr<ImageDrawCommand> c, CompositeState op, const VectorPaint& p,
                 const VectorScissor& s) { self(u)->renderImage(std::move(c), op, p, s); };
    t.triangles = [](void* u, const VectorPaint& p, CompositeState op, const VectorScissor& s,
                     const VectorVertex* v, int n) { self(u)->renderTriangles(p, op, s, v, n); };
    t.destroy = [](void* u) { delete self(u); };
    return t;
}

GLVectorBackend::GLVectorBackend(int flags, int flipMode, GLuint targetFramebuffer,
                                 GLuint stencilRenderbuffer)
    : flags_(flags), flipMode_(flipMode), frontFace_(flipMode == 0 ? GL_CW : GL_CCW),
      targetFramebuffer_(targetFramebuffer), stencilRenderbuffer_(stencilRenderbuffer) {}

GLVectorBackend::~GLVectorBackend() {
    // Queued commands release their GL names and references.
    textCommands_.clear();
    imageCommands_.clear();
    if (program_)
        glDeleteProgram(program_);
    if (vertShader_)
        glDeleteShader(vertShader_);
    if (fragShader_)
        glDeleteShader(fragShader_);
    for (GLuint program : {solidProgram_, solidStrokeProgram_, imageProgram_})
        if (program)
            glDeleteProgram(program);
    for (GLuint shader : {solidVertShader_, solidFragShader_, solidStrokeVertShader_, solidStrokeFragShader_,
                          imageVertShader_, imageFragShader_})
        if (shader)
            glDeleteShader(shader);
    if (textAtlasTexture_)
        GLStateCache::deleteTexture(textAtlasTexture_);
    if (colourBuffer_) {
        GLStateCache::deleteBuffer(colourBuffer_);
        glDeleteBuffers(1, &colourBuffer_);
    }
    if (vertexBuffer_) {
        GLStateCache::deleteBuffer(vertexBuffer_);
        glDeleteBuffers(1, &vertexBuffer_);
    }
    if (indexBuffer_) {
        GLStateCache::deleteBuffer(indexBuffer_);
        glDeleteBuffers(1, &indexBuffer_);
    }
    for (const BackendTexture& t : textures_)
        if (t.name && !(t.flags & IMAGE_NO_DELETE))
            GLStateCache::deleteTexture(t.name);
}

void GLVectorBackend::checkError(const char* label, bool always) {
    if (!(flags_ & FLAG_DEBUG))
        return;
#ifdef NDEBUG
    // Asking GL for its error stalls the pipeline; release builds ask once
    // after the work is done.
    if (!always)
        return;
#else
    (void)always;
#endif
    GLenum err = glGetError();
    if (err != GL_NO_ERROR)
        Logger::log(LOG_ERROR, "Error %08x after %s\n", err, label);
}

bool GLVectorBackend::compileProgram() {
    std::string prefix = kShaderHeader;
    if (flags_ & FLAG_ANTIALIAS)
        prefix += "#define EDGE_AA 1\n";
    prefix += flipMode_ == 0 ? "#define FLIP_MODE 0\n" : "#define FLIP_MODE 1\n";
    auto compile = [&](GLenum type, const char* define, const char* body, const char* stage, GLuint& out) {
        out = glCreateShader(type);
        const char* sources[3] = {prefix.c_str(), define, body};
        glShaderSource(out, 3, sources, nullptr);
        glCompileShader(out);
        GLint ok = 0;
        glGetShaderiv(out, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            Logger::log(LOG_ERROR, "Shader %s/%s error:\n%s\n", "shader", stage,
                        GLStateCache::getShaderInfoLog(out).c_str());
            return false;
        }
        return true;
    };
    auto link = [&](const char* define, const char* frag, GLuint& vs, GLuint& fs, GLuint& program) {
        if (!compile(GL_VERTEX_SHADER, define, kVertexShader, "vert", vs))
            return false;
        if (!compile(GL_FRAGMENT_SHADER, "", frag, "frag", fs))
            return false;
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glBindAttribLocation(program, 0, "vertex");
        glBindAttribLocation(program, 1, "tcoord");
        glBindAttribLocation(program, 2, "colour");
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            Logger::log(LOG_ERROR, "Program %s error:\n%s\n", "shader",
                        GLStateCache::getProgramInfoLog(program).c_str());
            return false;
        }
        return true;
    };
    return link("", kFragmentShader, vertShader_, fragShader_, program_) &&
           link("#define SOLID 1\n", kSolidFragmentShader, solidVertShader_, solidFragShader_,
                solidProgram_) &&
           link("#define SOLID 1\n#define SOLID_STROKE 1\n", kSolidStrokeFragmentShader,
                solidStrokeVertShader_, solidStrokeFragShader_, solidStrokeProgram_) &&
           link("", kImageFragmentShader, imageVertShader_, imageFragShader_, imageProgram_);
}

bool GLVectorBackend::create() {
    checkError("init");
    // Merged calls and long paths address more than 65535 vertices.
    const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!ext || !std::strstr(ext, "GL_OES_element_index_uint")) {
        Logger::log(LOG_ERROR,
                    "GLVectorBackend: 32-bit indices (GL_OES_element_index_uint) are not available");
        return false;
    }
    if (!compileProgram())
        return false;
    checkError("uniform locations");
    locViewSize_ = glGetUniformLocation(program_, "viewSize");
    locTex_ = glGetUniformLocation(program_, "tex");
    locFlipY_ = glGetUniformLocation(program_, "flipY");
    locFrag_ = glGetUniformLocation(program_, "frag");
    locSolidViewSize_ = glGetUniformLocation(solidProgram_, "viewSize");
    locSolidFlipY_ = glGetUniformLocation(solidProgram_, "flipY");
    locSolidStrokeViewSize_ = glGetUniformLocation(solidStrokeProgram_, "viewSize");
    locSolidStrokeFlipY_ = glGetUniformLocation(solidStrokeProgram_, "flipY");
    locSolidStrokeMult_ = glGetUniformLocation(solidStrokeProgram_, "strokeMult");
    locImageViewSize_ = glGetUniformLocation(imageProgram_, "viewSize");
    locImageFlipY_ = glGetUniformLocation(imageProgram_, "flipY");
    locImageTex_ = glGetUniformLocation(imageProgram_, "tex");
    locImageAlpha_ = glGetUniformLocation(imageProgram_, "alpha");
    vertexBuffer_ = GLStateCache::genBuffer();
    indexBuffer_ = GLStateCache::genBuffer();
    colourBuffer_ = GLStateCache::genBuffer();
    if (!vertexBuffer_ || !indexBuffer_ || !colourBuffer_)
        return false;
    checkError("create done", true);
    glFinish();
    return true;
}

// ---- textures ----------------------------------------------------------------------------

GLVectorBackend::BackendTexture* GLVectorBackend::texture(int id) {
    if (id <= 0)
        return nullptr;
    for (BackendTexture& t : textures_)
        if (t.id == id)
            return &t;
    return nullptr;
}

const GLVectorBackend::BackendTexture* GLVectorBackend::findTexture(int id) const {
    return const_cast<GLVectorBackend*>(this)->texture(id);
}

int GLVectorBackend::createTexture(int type, int w, int h, int imageFlags, const std::uint8_t* data) {
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
        Logger::log(LOG_ERROR, "GLVectorBackend: texture size %d x %d refused", w, h);
        return 0;
    }
    BackendTexture* tex = nullptr;
    for (BackendTexture& t : textures_)
        if (t.id == 0) {
            tex = &t;
            break;
        }
    if (!tex) {
        try {
            textures_.emplace_back();
        } catch (const std::bad_alloc&) {
            return 0;
        }
        tex = &textures_.back();
    }
    *tex = BackendTexture();
    const bool pot = (w & (w - 1)) == 0 && (h & (h - 1)) == 0;
    if (!pot) {
        if (imageFlags & (IMAGE_REPEAT_X | IMAGE_REPEAT_Y)) {
            Logger::log(LOG_WARNING, "Repeat X/Y is not supported for non power-of-two textures (%d x %d)\n",
                        w, h);
            imageFlags &= ~(IMAGE_REPEAT_X | IMAGE_REPEAT_Y);
        }
        if (imageFlags & IMAGE_GENERATE_MIPMAPS) {
            Logger::log(LOG_WARNING, "Mip-maps is not support for non power-of-two textures (%d x %d)\n", w,
                        h);
            imageFlags &= ~IMAGE_GENERATE_MIPMAPS;
        }
    }
    tex->name = GLStateCache::genTexture();
    if (!tex->name)
        return 0;
    tex->id = ++lastTextureId_;
    tex->width = w;
    tex->height = h;
    tex->type = type;
    tex->flags = imageFlags;
    GLStateCache::bindTexture(GL_TEXTURE_2D, tex->name);
    GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLenum format = type == TEXTURE_RGBA ? GL_RGBA : GL_LUMINANCE;
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), w, h, 0, format, GL_UNSIGNED_BYTE, data);
    GLint minFilter;
    if (imageFlags & IMAGE_GENERATE_MIPMAPS)
        minFilter = (imageFlags & IMAGE_NEAREST) ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR;
    else
        minFilter = (imageFlags & IMAGE_NEAREST) ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                    (imageFlags & IMAGE_NEAREST) ? GL_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S,
                    (imageFlags & IMAGE_REPEAT_X) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T,
                    (imageFlags & IMAGE_REPEAT_Y) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (imageFlags & IMAGE_GENERATE_MIPMAPS)
        glGenerateMipmap(GL_TEXTURE_2D);
    checkError("create tex");
    GLStateCache::bindTexture(GL_TEXTURE_2D, 0);
    return tex->id;
}

bool GLVectorBackend::deleteTexture(int id) {
    BackendTexture* t = texture(id);
    if (!t)
        return false;
    if (t->name && !(t->flags & IMAGE_NO_DELETE))
        GLStateCache::deleteTexture(t->name);
    *t = BackendTexture();
    return true;
}

bool GLVectorBackend::updateTexture(int id, int x, int y, int w, int h, const std::uint8_t* data) {
    (void)x;
    (void)w;
    BackendTexture* t = texture(id);
    if (!t || !data)
        return false;
    if (y < 0 || h <= 0 || y + h > t->height)
        return false;
    GLStateCache::bindTexture(GL_TEXTURE_2D, t->name);
    GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const int bpp = t->type == TEXTURE_RGBA ? 4 : 1;
    const std::uint8_t* rows = data + static_cast<std::size_t>(y) * t->width * bpp;
    const GLenum format = t->type == TEXTURE_RGBA ? GL_RGBA : GL_LUMINANCE;
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, t->width, h, format, GL_UNSIGNED_BYTE, rows);
    GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
    GLStateCache::bindTexture(GL_TEXTURE_2D, 0);
    return true;
}

bool GLVectorBackend::getTextureSize(int id, int* w, int* h) const {
    const BackendTexture* t = findTexture(id);
    if (!t)
        return false;
    if (w)
        *w = t->width;
    if (h)
        *h = t->height;
    return true;
}

void GLVectorBackend::setViewport(float width, float height, float devicePixelRatio) {
    (void)devicePixelRatio;
    view_[0] = width;
    view_[1] = height;
}

// ---- paints and blocks ----------------------------------------------------------------------

GLenum GLVectorBackend::glFactor(int factor) {
    switch (factor) {
    case BLEND_ZERO:
        return GL_ZERO;
    case BLEND_ONE:
        return GL_ONE;
    case BLEND_SRC_COLOR:
        return GL_SRC_COLOR;
    case BLEND_ONE_MINUS_SRC_COLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case BLEND_DST_COLOR:
        return GL_DST_COLOR;
    case BLEND_ONE_MINUS_DST_COLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case BLEND_SRC_ALPHA:
        return GL_SRC_ALPHA;
    case BLEND_ONE_MINUS_SRC_ALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case BLEND_DST_ALPHA:
        return GL_DST_ALPHA;
    case BLEND_ONE_MINUS_DST_ALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case BLEND_SRC_ALPHA_SATURATE:
        return GL_SRC_ALPHA_SATURATE;
    default:
        return GL_INVALID_ENUM;
    }
}

void GLVectorBackend::blendFor(CompositeState op, BackendCall& call) {
    blendFor(op, call.blend);
    call.clearsUncovered = !op.bounded && (call.blend[1] == GL_ZERO || call.blend[1] == GL_SRC_ALPHA);
}

void GLVectorBackend::blendFor(CompositeState op, GLenum out[4]) {
    out[0] = glFactor(op.srcRGB);
    out[1] = glFactor(op.dstRGB);
    out[2] = glFactor(op.srcAlpha);
    out[3] = glFactor(op.dstAlpha);
    if (out[0] == GL_INVALID_ENUM || out[1] == GL_INVALID_ENUM || out[2] == GL_INVALID_ENUM ||
        out[3] == GL_INVALID_ENUM) {
        out[0] = GL_ONE;
        out[1] = GL_ONE_MINUS_SRC_ALPHA;
        out[2] = GL_ONE;
        out[3] = GL_ONE_MINUS_SRC_ALPHA;
    }
}

void GLVectorBackend::convertPaint(float* b, const VectorPaint& paint, const VectorScissor& scissor,
                                   float width, float fringe, float strokeThreshold) const {
    std::fill_n(b, kBlockFloats, 0.0f);
    premultiplied(b + B_INNER, paint.innerColor);
    premultiplied(b + B_OUTER, paint.outerColor);
    if (scissor.extent[0] < -0.5f || scissor.extent[1] < -0.5f) {
        b[B_SCISSOR_EXT] = b[B_SCISSOR_EXT + 1] = 1.0f;
        b[B_SCISSOR_SCALE] = b[B_SCISSOR_SCALE + 1] = 1.0f;
    } else {
        float inv[6];
        VectorContext::transformInverse(inv, scissor.xform);
        matrixToBlock(b + B_SCISSOR_MAT, inv);
        b[B_SCISSOR_EXT] = scissor.extent[0];
        b[B_SCISSOR_EXT + 1] = scissor.extent[1];
        const float* t = scissor.xform;
        b[B_SCISSOR_SCALE] = std::sqrt(t[0] * t[0] + t[2] * t[2]) / fringe;
        b[B_SCISSOR_SCALE + 1] = std::sqrt(t[1] * t[1] + t[3] * t[3]) / fringe;
    }
    b[B_EXTENT] = paint.extent[0];
    b[B_EXTENT + 1] = paint.extent[1];
    b[B_STROKE_MULT] = fringe > 0 ? (width * 0.5f + fringe * 0.5f) / fringe : 1.0f;
    b[B_STROKE_THR] = strokeThreshold;

    float inv[6];
    const BackendTexture* tex = paint.image ? findTexture(paint.image) : nullptr;
    if (tex) {
        if (tex->flags & IMAGE_FLIP_Y) {
            float m1[6], m2[6];
            VectorContext::transformIdentity(m1);
            m1[5] = -paint.extent[1] * 0.5f;
            float flip[6] = {1, 0, 0, -1, 0, 0};
            VectorContext::transformMultiply(m1, flip);
            VectorContext::transformIdentity(m2);
            m2[5] = paint.extent[1] * 0.5f;
            VectorContext::transformMultiply(m1, m2);
            VectorContext::transformMultiply(m1, paint.xform);
            VectorContext::transformInverse(inv, m1);
        } else {
            VectorContext::transformInverse(inv, paint.xform);
        }
        if (paint.gradientKind == 1) {
            b[B_TYPE] = SHADER_RAMP;
            b[B_RADIUS] = paint.radius;
            b[B_FEATHER] = paint.feather;
        } else if (paint.gradientKind == 2) {
            b[B_TYPE] = SHADER_TWO_CIRCLES;
            b[B_RADIUS] = paint.radius;
            b[B_FEATHER] = paint.feather;
        } else {
            b[B_TYPE] = SHADER_IMAGE;
        }
        if (tex->type == TEXTURE_ALPHA)
            b[B_TEX_TYPE] = 2;
        else
            b[B_TEX_TYPE] = (tex->flags & IMAGE_PREMULTIPLIED) ? 0.0f : 1.0f;
    } else {
        // A paint without a (known) texture draws its colours; a zero feather
        // would divide by zero in the shader.
        b[B_TYPE] = SHADER_GRADIENT;
        b[B_RADIUS] = paint.radius;
        b[B_FEATHER] = paint.feather > 1e-4f ? paint.feather : 1.0f;
        VectorContext::transformInverse(inv, paint.xform);
    }
    matrixToBlock(b + B_PAINT_MAT, inv);
}

int GLVectorBackend::allocBlocks(int n) {
    const std::size_t at = uniforms_.size() / kBlockFloats;
    uniforms_.resize(uniforms_.size() + static_cast<std::size_t>(n) * kBlockFloats, 0.0f);
    return static_cast<int>(at);
}

// ---- recording -------------------------------------------------------------------------------

bool GLVectorBackend::mergeable(const BackendCall& last, int kind, const VectorPaint& paint,
                                CompositeState op, const VectorScissor& scissor, float fringe,
                                float strokeWidth) const {
    if (last.kind != kind || last.finalised)
        return false;
    // Solid fills and strokes carry their colour per vertex: any colours
    // merge (strokes of one width, opaque, as a single pass draws them).
    if (last.solid && kind == CALL_STROKE)
        return solidPaint(paint, scissor) && opaquePlain(paint) && op == keyOp_ && op.isSourceOver() &&
               fringe == keyFringe_ && strokeWidth == last.strokeWidth;
    if (last.solid)
        return kind == CALL_CONVEX_FILL && solidPaint(paint, scissor) && op == keyOp_ && fringe == keyFringe_;
    if (!(paint == keyPaint_) || !(op == keyOp_) || !(scissor == keyScissor_) || fringe != keyFringe_)
        return false;
    // Only source-over commutes with itself, so that one merged draw equals
    // the separate draws.
    if (!op.isSourceOver())
        return false;
    if (kind == CALL_CONVEX_FILL)
        return true;
    // A merged stroke is stencilled once over both shapes: that matches two
    // separate strokes only where a second blend changes nothing (opaque
    // plain colour), and the fringe depends on the width.
    if (kind == CALL_STROKE)
        return strokeWidth == last.strokeWidth && opaquePlain(paint);
    // Non-convex fills would share one winding count: never merged.
    return false;
}

bool GLVectorBackend::solidPaint(const VectorPaint& paint, const VectorScissor& scissor) const {
    // Any operation will do: a solid call's triangles keep their drawing
    // order, so one draw blends as the separate draws would (the caller
    // leaves out operations that clear what the shape leaves uncovered).
    return paint.image == 0 && paint.gradientKind == 0 && paint.innerColor == paint.outerColor &&
           (scissor.extent[0] < -0.5f || scissor.extent[1] < -0.5f);
}

void GLVectorBackend::setKey(const VectorPaint& paint, CompositeState op, const VectorScissor& scissor,
                             float fringe) {
    keyPaint_ = paint;
    keyOp_ = op;
    keyScissor_ = scissor;
    keyFringe_ = fringe;
}

int GLVectorBackend::copyPaths(const VectorPath* paths, int npaths, bool withFill, BackendCall& call,
                               const float* colour) {
    int total = 0;
    for (int i = 0; i < npaths; i++) {
        if (withFill && paths[i].fill)
            total += paths[i].fillCount;
        if (paths[i].stroke)
            total += paths[i].strokeCount;
    }
    const std::size_t oldPaths = paths_.size(), oldVerts = verts_.size();
    try {
        if (paths_.size() + npaths > paths_.capacity())
            paths_.reserve(std::max<std::size_t>(paths_.size() + npaths, 128) + paths_.capacity() / 2);
        if (verts_.size() + total > verts_.capacity())
            verts_.reserve(std::max<std::size_t>(verts_.size() + total, 4096) + verts_.capacity() / 2);
        for (int i = 0; i < npaths; i++) {
            const VectorPath& p = paths[i];
            PathRange r;
            if (withFill && p.fill && p.fillCount > 0) {
                r.fillOffset = static_cast<std::int32_t>(verts_.size());
                r.fillCount = p.fillCount;
                verts_.insert(verts_.end(), p.fill, p.fill + p.fillCount);
            }
            if (p.stroke && p.strokeCount > 0) {
                r.stripOffset = static_cast<std::int32_t>(verts_.size());
                r.stripCount = p.strokeCount;
                verts_.insert(verts_.end(), p.stroke, p.stroke + p.strokeCount);
            }
            paths_.push_back(r);
        }
        if (colour) {
            // Opaque colours without a fringe cover whole pixels with
            // themselves: nothing to blend.
            if (colour[3] < 1.0f)
                call.opaque = false;
            for (int i = 0; i < npaths; i++)
                if (paths[i].stroke && paths[i].strokeCount > 0)
                    call.opaque = false;
            colours_.resize(oldVerts * 4);
            colours_.reserve(verts_.capacity() * 4);
            for (std::size_t v = oldVerts; v < verts_.size(); v++)
                colours_.insert(colours_.end(), colour, colour + 4);
        }
    } catch (const std::bad_alloc&) {
        paths_.resize(oldPaths);
        verts_.resize(oldVerts);
        return -1;
    }
    if (call.pathCount == 0)
        call.pathOffset = static_cast<std::int32_t>(oldPaths);
    call.pathCount += npaths;
    call.vertexTotal += total;
    return total;
}

void GLVectorBackend::finaliseOpen() {
    if (openCall_ >= 0 && openCall_ < static_cast<int>(calls_.size()))
        finaliseCall(calls_[openCall_]);
    openCall_ = -1;
}

void GLVectorBackend::finaliseCall(BackendCall& call) {
    if (call.finalised)
        return;
    call.finalised = true;
    if (call.kind != CALL_FILL && call.kind != CALL_CONVEX_FILL && call.kind != CALL_STROKE)
        return;
    try {
        if (call.solid) {
            // One triangle list in drawing order: each path's fan, then its
            // fringe strip as triangles of the strip's facing.
            call.fillIndexOffset = static_cast<std::int32_t>(indices_.size());
            for (int i = 0; i < call.pathCount; i++) {
                PathRange& r = paths_[static_cast<std::size_t>(call.pathOffset + i)];
                r.fillIndexOffset = static_cast<std::int32_t>(indices_.size());
                const auto f = static_cast<std::uint32_t>(r.fillOffset);
                for (std::uint32_t k = 1; static_cast<int>(k) + 1 < r.fillCount; k++)
                    indices_.insert(indices_.end(), {f, f + k, f + k + 1});
                if (!(flags_ & FLAG_ANTIALIAS))
                    continue;
                const auto s0 = static_cast<std::uint32_t>(r.stripOffset);
                for (std::uint32_t k = 0; static_cast<int>(k) + 2 < r.stripCount; k++) {
                    if (k % 2 == 0)
                        indices_.insert(indices_.end(), {s0 + k, s0 + k + 1, s0 + k + 2});
                    else
                        indices_.insert(indices_.end(), {s0 + k + 1, s0 + k, s0 + k + 2});
                }
            }
            call.fillIndexCount = static_cast<std::int32_t>(indices_.size()) - call.fillIndexOffset;
            call.stripIndexOffset = static_cast<std::int32_t>(indices_.size());
            call.stripIndexCount = 0;
            return;
        }
        if (call.kind != CALL_STROKE) {
            call.fillIndexOffset = static_cast<std::int32_t>(indices_.size());
            for (int i = 0; i < call.pathCount; i++) {
                PathRange& r = paths_[static_cast<std::size_t>(call.pathOffset + i)];
                r.fillIndexOffset = static_cast<std::int32_t>(indices_.size());
                for (int k = 1; k + 1 < r.fillCount; k++) {
                    indices_.push_back(static_cast<std::uint32_t>(r.fillOffset));
                    indices_.push_back(static_cast<std::uint32_t>(r.fillOffset + k));
                    indices_.push_back(static_cast<std::uint32_t>(r.fillOffset + k + 1));
                }
            }
            call.fillIndexCount = static_cast<std::int32_t>(indices_.size()) - call.fillIndexOffset;
        }
        // All strips of the call become one strip, joined by degenerate
        // triangles (an even number of vertices per path keeps the facing).
        call.stripIndexOffset = static_cast<std::int32_t>(indices_.size());
        int last = -1, first = -1;
        for (int i = 0; i < call.pathCount; i++)
            if (paths_[static_cast<std::size_t>(call.pathOffset + i)].stripCount > 0) {
                if (first < 0)
                    first = i;
                last = i;
            }
        for (int i = 0; i < call.pathCount; i++) {
            PathRange& r = paths_[static_cast<std::size_t>(call.pathOffset + i)];
            if (r.stripCount <= 0)
                continue;
            r.stripIndexOffset = static_cast<std::int32_t>(indices_.size());
            if (i != first)
                indices_.push_back(static_cast<std::uint32_t>(r.stripOffset));
            for (int k = 0; k < r.stripCount; k++)
                indices_.push_back(static_cast<std::uint32_t>(r.stripOffset + k));
            if (i != last)
                indices_.push_back(static_cast<std::uint32_t>(r.stripOffset + r.stripCount - 1));
        }
        call.stripIndexCount = static_cast<std::int32_t>(indices_.size()) - call.stripIndexOffset;
        if (call.kind == CALL_FILL) {
            call.triangleOffset = static_cast<std::int32_t>(verts_.size());
            call.triangleCount = 6;
            const float* b = bounds_;
            verts_.push_back({b[0], b[3], 0.5f, 1.0f});
            verts_.push_back({b[2], b[3], 0.5f, 1.0f});
            verts_.push_back({b[2], b[1], 0.5f, 1.0f});
            verts_.push_back({b[0], b[3], 0.5f, 1.0f});
            verts_.push_back({b[2], b[1], 0.5f, 1.0f});
            verts_.push_back({b[0], b[1], 0.5f, 1.0f});
        }
    } catch (const std::bad_alloc&) {
        // Drawn without geometry rather than with half of it.
        call.kind = CALL_NONE;
    }
}

void GLVectorBackend::renderFill(const VectorPaint& paint, CompositeState op, const VectorScissor& scissor,
                                 float fringe, const float* bounds, const VectorPath* paths, int npaths,
                                 int fillRule) {
    if (npaths <= 0)
        return;
    const int kind =
        (fillRule == FILL_NONZERO && npaths == 1 && paths[0].convex) ? CALL_CONVEX_FILL : CALL_FILL;
    float colour[4];
    premultiplied(colour, paint.innerColor);
    if (openCall_ >= 0 && mergeable(calls_[openCall_], kind, paint, op, scissor, fringe, 0)) {
        BackendCall& call = calls_[openCall_];
        if (copyPaths(paths, npaths, true, call, call.solid ? colour : nullptr) < 0)
            return;
        bounds_[0] = std::min(bounds_[0], bounds[0]);
        bounds_[1] = std::min(bounds_[1], bounds[1]);
        bounds_[2] = std::max(bounds_[2], bounds[2]);
        bounds_[3] = std::max(bounds_[3], bounds[3]);
        return;
    }
    finaliseOpen();
    try {
        BackendCall call;
        call.kind = kind;
        call.image = paint.image;
        call.fillRule = fillRule;
        blendFor(op, call);
        call.solid = kind == CALL_CONVEX_FILL && !call.clearsUncovered && solidPaint(paint, scissor);
        if (copyPaths(paths, npaths, true, call, call.solid ? colour : nullptr) < 0)
            return;
        if (kind == CALL_FILL) {
            const bool evenOdd = fillRule == FILL_EVENODD;
            call.uniformOffset = allocBlocks(evenOdd ? 3 : 2);
            float* b0 = &uniforms_[static_cast<std::size_t>(call.uniformOffset) * kBlockFloats];
            std::fill_n(b0, kBlockFloats, 0.0f);
            b0[B_STROKE_THR] = -1.0f;
            b0[B_TYPE] = SHADER_STENCIL;
            convertPaint(b0 + kBlockFloats, paint, scissor, fringe, fringe, -1.0f);
            // The even-odd fringe is a tent centred on the outline at half
            // strength, so that the outer half-pixel fades from 0.5 to 0.
            if (evenOdd)
                convertPaint(b0 + 2 * kBlockFloats, paint, scissor, 0.0f, fringe, -1.0f);
        } else {
            call.uniformOffset = allocBlocks(1);
            convertPaint(&uniforms_[static_cast<std::size_t>(call.uniformOffset) * kBlockFloats], paint,
                         scissor, fringe, fringe, -1.0f);
        }
        calls_.push_back(call);
    } catch (const std::bad_alloc&) {
        return;
    }
    openCall_ = static_cast<int>(calls_.size()) - 1;
    setKey(paint, op, scissor, fringe);
    std::copy_n(bounds, 4, bounds_);
}

void GLVectorBackend::renderStroke(const VectorPaint& paint, CompositeState op, const VectorScissor& scissor,
                                   float fringe, float strokeWidth, const VectorPath* paths, int npaths) {
    if (npaths <= 0)
        return;
    float colour[4];
    premultiplied(colour, paint.innerColor);
    if (openCall_ >= 0 &&
        mergeable(calls_[openCall_], CALL_STROKE, paint, op, scissor, fringe, strokeWidth)) {
        copyPaths(paths, npaths, false, calls_[openCall_], calls_[openCall_].solid ? colour : nullptr);
        return;
    }
    finaliseOpen();
    try {
        BackendCall call;
        call.kind = CALL_STROKE;
        call.image = paint.image;
        call.strokeWidth = strokeWidth;
        // An opaque plain colour drawn over itself with source-over changes
        // nothing inside the stroke, so the three stencil passes that keep a
        // stroke from blending twice reduce to one plain pass.
        call.singlePass = op.isSourceOver() && opaquePlain(paint);
        // Such strokes of one width merge whatever their colours, carried
        // by the vertices.
        call.solid = call.singlePass && (flags_ & FLAG_ANTIALIAS) && solidPaint(paint, scissor);
        blendFor(op, call);
        if (copyPaths(paths, npaths, false, call, call.solid ? colour : nullptr) < 0)
            return;
        if (flags_ & FLAG_STENCIL_STROKES) {
            call.uniformOffset = allocBlocks(2);
            float* b = &uniforms_[static_cast<std::size_t>(call.uniformOffset) * kBlockFloats];
            convertPaint(b, paint, scissor, strokeWidth, fringe, -1.0f);
            convertPaint(b + kBlockFloats, paint, scissor, strokeWidth, fringe, 1.0f - 0.5f / 255.0f);
        } else {
            call.uniformOffset = allocBlocks(1);
            convertPaint(&uniforms_[static_cast<std::size_t>(call.uniformOffset) * kBlockFloats], paint,
                         scissor, strokeWidth, fringe, -1.0f);
        }
        calls_.push_back(call);
    } catch (const std::bad_alloc&) {
        return;
    }
    openCall_ = static_cast<int>(calls_.size()) - 1;
    setKey(paint, op, scissor, fringe);
}

void GLVectorBackend::renderClipPush(CompositeState op, const VectorPath* paths, int npaths) {
    finaliseOpen();
    try {
        auto clip = std::make_shared<ClipPath>();
        for (int i = 0; paths && i < npaths; i++) {
            const VectorPath& p = paths[i];
            if (!p.clip || p.clipCount < 3)
                continue;
            clip->pathStarts.push_back(static_cast<std::int32_t>(clip->vertices.size()));
            clip->pathCounts.push_back(p.clipCount);
            clip->vertices.insert(clip->vertices.end(), p.clip, p.clip + p.clipCount);
        }
        BackendCall call;
        call.kind = CALL_CLIP_PUSH;
        call.image = static_cast<std::int32_t>(clipPaths_.size());
        blendFor(op, call);
        clipPaths_.push_back(std::move(clip));
        calls_.push_back(call);
    } catch (const std::bad_alloc&) {
        Logger::log(LOG_ERROR, "GLVectorBackend: out of memory, clip dropped");
    }
}

void GLVectorBackend::renderClipPop() {
    finaliseOpen();
    BackendCall call;
    call.kind = CALL_CLIP_POP;
    call.finalised = true;
    calls_.push_back(call);
}

void GLVectorBackend::renderText(std::unique_ptr<TextDrawCommand> command, CompositeState op,
                                 const VectorPaint& paint, const VectorScissor& scissor) {
    finaliseOpen();
    if (!command)
        return;
    BackendCall call;
    call.kind = CALL_TEXT;
    call.image = static_cast<std::int32_t>(textCommands_.size());
    blendFor(op, call);
    call.uniformOffset = allocBlocks(1);
    float* b = &uniforms_[static_cast<std::size_t>(call.uniformOffset) * kBlockFloats];
    convertPaint(b, paint, scissor, 1.0f, 1.0f, -1.0f);
    b[B_TYPE] = SHADER_TEXT;
    textCommands_.push_back(std::move(command));
    call.finalised = true;
    calls_.push_back(call);
}

void GLVectorBackend::renderImage(std::unique_ptr<ImageDrawCommand> command, CompositeState op,
                                  const VectorPaint& paint, const VectorScissor& scissor) {
    finaliseOpen();
    if (!command)
        return;
    BackendCall call;
    call.kind = CALL_IMAGE;
    call.image = static_cast<std::int32_t>(imageCommands_.size());
    blendFor(op, call);
    call.uniformOffset = allocBlocks(1);
    float* b = &uniforms_[static_cast<std::size_t>(call.uniformOffset) * kBlockFloats];
    convertPaint(b, paint, scissor, 1.0f, 1.0f, -1.0f);
    b[B_TYPE] = SHADER_IMAGE_COMMAND;
    imageCommands_.push_back(std::move(command));
    call.finalised = true;
    calls_.push_back(call);
}

void GLVectorBackend::renderTriangles(const VectorPaint& paint, CompositeState op,
                                      const VectorScissor& scissor, const VectorVertex* vertices, int count) {
    finaliseOpen();
    if (!vertices || count <= 0)
        return;
    try {
        BackendCall call;
        call.kind = CALL_TRIANGLES;
        call.image = paint.image;
        blendFor(op, call);
        call.triangleOffset = static_cast<std::int32_t>(verts_.size());
        call.triangleCount = count;
        verts_.insert(verts_.end(), vertices, vertices + count);
        call.uniformOffset = allocBlocks(1);
        float* b = &uniforms_[static_cast<std::size_t>(call.uniformOffset) * kBlockFloats];
        convertPaint(b, paint, scissor, 1.0f, 1.0f, -1.0f);
        b[B_TYPE] = SHADER_TRIANGLES;
        call.finalised = true;
        calls_.push_back(call);
    } catch (const std::bad_alloc&) {
    }
}

void GLVectorBackend::cancel() {
    resetFrame();
}

void GLVectorBackend::resetFrame() {
    calls_.clear();
    paths_.clear();
    verts_.clear();
    colours_.clear();
    indices_.clear();
    uniforms_.clear();
    textCommands_.clear();
    imageCommands_.clear();
    clipPaths_.clear();
    openCall_ = -1;
}

// ---- flush ---------------------------------------------------------------------------------------

void GLVectorBackend::setUniforms(int block, int image) {
    glUniform4fv(locFrag_, kUniformVec4s, uniformBlock(block));
    GLuint name = 0;
    if (image) {
        const BackendTexture* t = findTexture(image);
        name = t ? t->name : 0;
    }
    if (name != boundTexture_) {
        GLStateCache::bindTexture(GL_TEXTURE_2D, name);
        boundTexture_ = name;
    }
    if (image)
        checkError("tex paint tex");
}

void GLVectorBackend::setBlend(const GLenum blend[4]) {
    if (std::equal(blend, blend + 4, blend_))
        return;
    GLStateCache::blendFuncSeparate(blend[0], blend[1], blend[2], blend[3]);
    std::copy_n(blend, 4, blend_);
}

void GLVectorBackend::stencilFunc(GLenum func, GLint ref, GLuint mask) {
    if (func == stencilFunc_ && ref == stencilRef_ && mask == stencilFuncMask_)
        return;
    GLStateCache::stencilFunc(func, ref, mask);
    stencilFunc_ = func;
    stencilRef_ = ref;
    stencilFuncMask_ = mask;
}

void GLVectorBackend::stencilMask(GLuint mask) {
    if (mask == stencilMask_)
        return;
    GLStateCache::stencilMask(mask);
    stencilMask_ = mask;
}

void GLVectorBackend::stencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
    if (stencilOps_[0] == fail && stencilOps_[1] == zfail && stencilOps_[2] == zpass &&
        stencilOps_[3] == zpass)
        return;
    GLStateCache::stencilOp(fail, zfail, zpass);
    stencilOps_[0] = fail;
    stencilOps_[1] = zfail;
    stencilOps_[2] = stencilOps_[3] = zpass;
}

void GLVectorBackend::stencilOpFaces(GLenum front, GLenum back) {
    GLStateCache::stencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, front);
    GLStateCache::stencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, back);
    stencilOps_[0] = stencilOps_[1] = GL_KEEP;
    stencilOps_[2] = front;
    stencilOps_[3] = back;
}

void GLVectorBackend::bindArrays() {
    GLStateCache::bindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    GLStateCache::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    GLStateCache::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(VectorVertex), nullptr);
    GLStateCache::vertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(VectorVertex),
                                      reinterpret_cast<const void*>(2 * sizeof(float)));
    arraysBound_ = true;
}

void GLVectorBackend::drawIndexed(GLenum mode, int offset, int count) {
    if (count <= 0)
        return;
    GLStateCache::drawElements(mode, count, GL_UNSIGNED_INT,
                               reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset) * 4));
}

// Every pixel inside the (empty) clip stack: the clip bit set, no windings.
void GLVectorBackend::resetClipBit() {
    stencilMask(0xff);
    glClearStencil(static_cast<GLint>(kClipBit));
    glClear(GL_STENCIL_BUFFER_BIT);
    glClearStencil(0);
}

// Intersects the clip bit with the clip's outlines (non-zero winding).
void GLVectorBackend::applyClip(const ClipPath& clip) {
    GLStateCache::colorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    GLStateCache::disable(GL_CULL_FACE);
    setUniforms(clipBlock_, 0);
    // 1: windings of the outline where the clip bit is set.
    stencilMask(kWindingBits);
    stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), kClipBit);
    stencilOpFaces(GL_INCR_WRAP, GL_DECR_WRAP);
    drawIndexed(GL_TRIANGLES, clip.indexOffset, clip.indexCount);
    // 2: the clip bit goes where no winding was counted.
    stencilMask(kClipBit);
    stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), 0xff);
    stencilOp(GL_KEEP, GL_KEEP, GL_ZERO);
    GLStateCache::drawArrays(GL_TRIANGLES, quadOffset_, 6);
    // 3: the windings are cleared again.
    stencilMask(kWindingBits);
    stencilFunc(GL_NOTEQUAL, 0, kWindingBits);
    GLStateCache::drawArrays(GL_TRIANGLES, quadOffset_, 6);
    GLStateCache::enable(GL_CULL_FACE);
    GLStateCache::colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    checkError("clip");
}

bool GLVectorBackend::clearsUncovered(const BackendCall& call) {
    return call.clearsUncovered;
}

void GLVectorBackend::clearUncovered(const BackendCall& call) {
    static const GLenum kZero[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_ZERO};
    const bool clientArrays = !arraysBound_;
    if (clientArrays)
        bindArrays();
    setBlend(kZero);
    setUniforms(clipBlock_, 0);
    // Inside the clip, neither counted nor touched: cleared. Elsewhere the
    // touched marks are taken away again.
    stencilMask(kTouchedBit);
    stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), 0xff);
    stencilOp(GL_ZERO, GL_ZERO, GL_KEEP);
    GLStateCache::disable(GL_CULL_FACE);
    GLStateCache::drawArrays(GL_TRIANGLES, quadOffset_, 6);
    GLStateCache::enable(GL_CULL_FACE);
    setBlend(call.blend);
    if (clientArrays) {
        GLStateCache::bindBuffer(GL_ARRAY_BUFFER, 0);
        GLStateCache::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        arraysBound_ = false;
    }
    checkError("clear uncovered");
}

// Draws where the clip holds and nothing was drawn yet by this call,
// marking what it draws as touched.
void GLVectorBackend::stencilTouchOnce() {
    stencilMask(kTouchedBit);
    stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), kClipBit | kTouchedBit);
    stencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
}

void GLVectorBackend::drawFill(const BackendCall& call) {
    // Windings of the outlines inside the clip, colour off. Under an
    // operator that clears what the source leaves empty, the top winding
    // bit marks the fringe instead, and the rest is cleared before the
    // cover.
    const bool clears = clearsUncovered(call);
    const GLuint windings = clears ? kWindingBits & ~kTouchedBit : kWindingBits;
    GLStateCache::colorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    stencilMask(windings);
    stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), kClipBit);
    setUniforms(call.uniformOffset, 0);
    checkError("fill simple");
    if (call.fillRule == FILL_EVENODD)
        stencilOpFaces(GL_INVERT, GL_INVERT);
    else
        stencilOpFaces(GL_INCR_WRAP, GL_DECR_WRAP);
    GLStateCache::disable(GL_CULL_FACE);
    drawIndexed(GL_TRIANGLES, call.fillIndexOffset, call.fillIndexCount);
    GLStateCache::enable(GL_CULL_FACE);
    GLStateCache::colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    setUniforms(call.uniformOffset + 1, call.image);
    checkError("fill fill");
    if (flags_ & FLAG_ANTIALIAS) {
        // The fringe only outside the filled area and inside the clip.
        stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), 0xff);
        if (clears) {
            stencilMask(kTouchedBit);
            stencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
        } else {
            stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        }
        if (call.fillRule == FILL_EVENODD)
            setUniforms(call.uniformOffset + 2, call.image);
        drawIndexed(GL_TRIANGLE_STRIP, call.stripIndexOffset, call.stripIndexCount);
        if (call.fillRule == FILL_EVENODD)
            setUniforms(call.uniformOffset + 1, call.image);
    }
    if (clears) {
        clearUncovered(call);
        setUniforms(call.uniformOffset + 1, call.image);
        stencilMask(windings);
    }
    // Cover where a winding was counted, clearing it as it goes.
    stencilFunc(GL_NOTEQUAL, 0, windings);
    stencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
    GLStateCache::drawArrays(GL_TRIANGLES, call.triangleOffset, call.triangleCount);
}

void GLVectorBackend::useProgram(ProgramKind kind) {
    if (kind == programInUse_)
        return;
    const auto coloured = [](ProgramKind k) { return k == PROGRAM_SOLID || k == PROGRAM_SOLID_STROKE; };
    if (coloured(programInUse_) && !coloured(kind))
        GLStateCache::disableVertexAttribArray(2);
    if (!coloured(programInUse_) && coloured(kind))
        GLStateCache::enableVertexAttribArray(2);
    programInUse_ = kind;
    GLStateCache::useProgram(kind == PROGRAM_SOLID          ? solidProgram_
                             : kind == PROGRAM_SOLID_STROKE ? solidStrokeProgram_
                             : kind == PROGRAM_IMAGE        ? imageProgram_
                                                            : program_);
}

void GLVectorBackend::stencilTest(bool on) {
    if (on == stencilTestOn_)
        return;
    stencilTestOn_ = on;
    if (on)
        GLStateCache::enable(GL_STENCIL_TEST);
    else
        GLStateCache::disable(GL_STENCIL_TEST);
}

void GLVectorBackend::drawConvexFill(const BackendCall& call) {
    if (call.solid) {
        useProgram(PROGRAM_SOLID);
        stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), kClipBit);
        stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        checkError("convex fill");
        drawIndexed(GL_TRIANGLES, call.fillIndexOffset, call.fillIndexCount);
        return;
    }
    if (clearsUncovered(call)) {
        // Each pixel of the shape and its fringe drawn once and marked, then
        // the rest cleared.
        stencilTouchOnce();
        setUniforms(call.uniformOffset, call.image);
        checkError("convex fill");
        drawIndexed(GL_TRIANGLES, call.fillIndexOffset, call.fillIndexCount);
        if (flags_ & FLAG_ANTIALIAS)
            drawIndexed(GL_TRIANGLE_STRIP, call.stripIndexOffset, call.stripIndexCount);
        clearUncovered(call);
        return;
    }
    stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), kClipBit);
    stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    setUniforms(call.uniformOffset, call.image);
    checkError("convex fill");
    drawIndexed(GL_TRIANGLES, call.fillIndexOffset, call.fillIndexCount);
    if (flags_ & FLAG_ANTIALIAS)
        drawIndexed(GL_TRIANGLE_STRIP, call.stripIndexOffset, call.stripIndexCount);
}

void GLVectorBackend::drawStroke(const BackendCall& call) {
    if (call.solid) {
        const float mult = uniformBlock(call.uniformOffset)[B_STROKE_MULT];
        if (mult != solidStrokeMult_) {
            glUniform1f(locSolidStrokeMult_, mult);
            solidStrokeMult_ = mult;
        }
        stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), kClipBit);
        stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        checkError("stroke fill");
        drawIndexed(GL_TRIANGLES, call.fillIndexOffset, call.fillIndexCount);
        return;
    }
    if ((flags_ & FLAG_STENCIL_STROKES) && !call.singlePass) {
        // Each pixel of the stroke is drawn once: the solid part first,
        // marking the stencil, then the fringe where nothing was drawn, then
        // the marks are cleared.
        stencilMask(kWindingBits);
        stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), 0xff);
        stencilOp(GL_KEEP, GL_KEEP, GL_INCR);
        setUniforms(call.uniformOffset + 1, call.image);
        checkError("stroke fill 0");
        drawIndexed(GL_TRIANGLE_STRIP, call.stripIndexOffset, call.stripIndexCount);
        setUniforms(call.uniformOffset, call.image);
        if (clearsUncovered(call)) {
            // The fringe marks what it draws; the rest is then cleared.
            stencilMask(kTouchedBit);
            stencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
            drawIndexed(GL_TRIANGLE_STRIP, call.stripIndexOffset, call.stripIndexCount);
            clearUncovered(call);
            stencilMask(kWindingBits);
        } else {
            stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
            drawIndexed(GL_TRIANGLE_STRIP, call.stripIndexOffset, call.stripIndexCount);
        }
        GLStateCache::colorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        stencilFunc(GL_ALWAYS, 0, 0xff);
        stencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
        checkError("stroke fill 1");
        drawIndexed(GL_TRIANGLE_STRIP, call.stripIndexOffset, call.stripIndexCount);
        GLStateCache::colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    } else {
        stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), kClipBit);
        stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        setUniforms(call.uniformOffset, call.image);
        checkError("stroke fill");
        drawIndexed(GL_TRIANGLE_STRIP, call.stripIndexOffset, call.stripIndexCount);
    }
}

void GLVectorBackend::drawTriangles(const BackendCall& call) {
    stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), kClipBit);
    stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    setUniforms(call.uniformOffset, call.image);
    checkError("triangles fill");
    GLStateCache::drawArrays(GL_TRIANGLES, call.triangleOffset, call.triangleCount);
}

void GLVectorBackend::drawText(const BackendCall& call) {
    auto& command = textCommands_[static_cast<std::size_t>(call.image)];
    if (!command)
        return;
    stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), kClipBit);
    stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    setUniforms(call.uniformOffset, 0);
    checkError("textCmd");
    if (clearsUncovered(call)) {
        // The text's quad is marked by a first, colourless draw; the rest
        // of the canvas is cleared; the text is drawn where the marks are.
        GLStateCache::colorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        stencilMask(kWindingBits);
        stencilOp(GL_KEEP, GL_KEEP, GL_INCR_WRAP);
        command->draw();
        GLStateCache::colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        boundTexture_ = GLStateCache::getBoundTexture(GL_TEXTURE0, GL_TEXTURE_2D);
        clearUncovered(call);
        stencilMask(kWindingBits);
        stencilFunc(GL_NOTEQUAL, 0, kWindingBits);
        stencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
        setUniforms(call.uniformOffset, 0);
    }
    command->draw();
    command.reset();
    // The command may have bound textures of its own.
    boundTexture_ = GLStateCache::getBoundTexture(GL_TEXTURE0, GL_TEXTURE_2D);
}

void GLVectorBackend::drawImage(const BackendCall& call) {
    auto& command = imageCommands_[static_cast<std::size_t>(call.image)];
    if (!command)
        return;
    const GLuint tex = command->resolveTexture();
    boundTexture_ = GLStateCache::getBoundTexture(GL_TEXTURE0, GL_TEXTURE_2D);
    // An image still loading has nothing to show yet.
    if (tex != 0) {
        stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), kClipBit);
        stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        setUniforms(call.uniformOffset, 0);
        checkError("imageCmd");
        GLStateCache::disable(GL_CULL_FACE);
        const float* v = command->vertices();
        GLStateCache::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), v);
        GLStateCache::vertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), v + 2);
        if (clearsUncovered(call)) {
            // The quad is marked, the rest of the canvas cleared, then the
            // picture drawn where the marks are (clearing them).
            GLStateCache::colorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            stencilMask(kWindingBits);
            stencilOp(GL_KEEP, GL_KEEP, GL_INCR_WRAP);
            GLStateCache::drawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, kQuadIndices);
            GLStateCache::colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            clearUncovered(call);
            stencilMask(kWindingBits);
            setUniforms(call.uniformOffset, 0);
            GLStateCache::disable(GL_CULL_FACE);
            GLStateCache::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), v);
            GLStateCache::vertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), v + 2);
            stencilFunc(GL_NOTEQUAL, 0, kWindingBits);
            stencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
        }
        GLStateCache::bindTexture(GL_TEXTURE_2D, tex);
        boundTexture_ = tex;
        // Every texture an image command draws is kept with linear
        // filtering; nearest sampling is set for this draw only.
        if (!command->smooth()) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        GLStateCache::drawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, kQuadIndices);
        if (!command->smooth()) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
        GLStateCache::enable(GL_CULL_FACE);
    }
    command.reset();
}

// Text calls from `first` on with the same uniforms and blend: their
// pictures are packed in rows into one texture, uploaded once, and drawn as
// one list of quads (in order, as separate draws would be). Returns how many
// calls were drawn; 0 when the first must draw itself.
void GLVectorBackend::resetTextAtlas() {
    // Draws of this flush that are still queued read the texture: writing
    // into it would make the driver finish them first. The pictures start
    // over in a new texture instead; the old one goes when they are done.
    if (atlasDrawnThisFlush_ && textAtlasTexture_) {
        GLStateCache::deleteTexture(textAtlasTexture_);
        textAtlasTexture_ = 0;
        atlasDrawnThisFlush_ = false;
    }
    if (!textAtlas_.empty() && atlasPenY_ + atlasRowHeight_ > 0) {
        const int used = std::min(atlasPenY_ + atlasRowHeight_, kTextAtlasSide);
        std::memset(textAtlas_.data(), 0, static_cast<std::size_t>(kTextAtlasSide) * used * 4);
    }
    atlasSlots_.clear();
    atlasPenX_ = atlasPenY_ = atlasRowHeight_ = 0;
    atlasFull_ = false;
}

std::size_t GLVectorBackend::drawTextRun(std::size_t first) {
    const BackendCall& head = calls_[first];
    if (clearsUncovered(head))
        return 0;
    const float* headBlock = uniformBlock(head.uniformOffset);
    // Pictures without ink take no room but a slot: their number is bounded
    // too.
    if (atlasFull_ || atlasSlots_.size() >= kMaxAtlasSlots)
        resetTextAtlas();
    struct Placed {
        int x, y, w, h;
        float corners[8];
    };
    std::vector<Placed> placed;
    std::size_t index = first;
    for (; index < calls_.size(); index++) {
        const BackendCall& call = calls_[index];
        if (call.kind != CALL_TEXT || clearsUncovered(call) ||
            !std::equal(call.blend, call.blend + 4, head.blend) ||
            !std::equal(headBlock, headBlock + kBlockFloats, uniformBlock(call.uniformOffset)))
            break;
        auto& command = textCommands_[static_cast<std::size_t>(call.image)];
        if (!command)
            continue;
        // A picture the atlas holds from an earlier frame is only placed.
        TextDrawCommand::PictureData picture;
        picture.wantPixels = false;
        TextDrawCommand::Picture got = command->picture(picture);
        const AtlasSlot* slot = nullptr;
        if (got == TextDrawCommand::PICTURE_READY && picture.id != 0) {
            auto held = atlasSlots_.find(picture.id);
            if (held != atlasSlots_.end())
                slot = &held->second;
        }
        if (got == TextDrawCommand::PICTURE_READY && !slot && !picture.pixels) {
            picture = TextDrawCommand::PictureData();
            got = command->picture(picture);
        }
        if (got == TextDrawCommand::PICTURE_NONE)
            break;
        if (got == TextDrawCommand::PICTURE_EMPTY) {
            command.reset();
            continue;
        }
        AtlasSlot fresh;
        if (!slot) {
            // Only the rows and columns with ink are kept (fewer pixels to
            // draw); the quad shrinks with them.
            const int pw = picture.width, ph = picture.height;
            const auto empty = [&](int x, int y) {
                std::uint32_t texel;
                std::memcpy(&texel, picture.pixels + (static_cast<std::size_t>(y) * pw + x) * 4, 4);
                return texel == 0;
            };
            int x0 = pw, x1 = -1, y0 = ph, y1 = -1;
            for (int y = 0; y < ph; y++) {
                int first = 0;
                while (first < pw && empty(first, y))
                    first++;
                if (first == pw)
                    continue;
                int last = pw - 1;
                while (empty(last, y))
                    last--;
                x0 = std::min(x0, first);
                x1 = std::max(x1, last);
                y0 = std::min(y0, y);
                y1 = y;
            }
            if (x1 >= 0) {
                fresh.w = x1 + 1 - x0;
                fresh.h = y1 + 1 - y0;
                fresh.s0 = static_cast<float>(x0) / pw;
                fresh.s1 = static_cast<float>(x1 + 1) / pw;
                fresh.t0 = static_cast<float>(y0) / ph;
                fresh.t1 = static_cast<float>(y1 + 1) / ph;
                // One transparent texel around each picture keeps filtering
                // from reaching its neighbours.
                const int w = fresh.w + 2, h = fresh.h + 2;
                if (w > kTextAtlasSide || h > kTextAtlasSide)
                    break;
                const auto fits = [&] {
                    if (atlasPenX_ + w > kTextAtlasSide) {
                        atlasPenX_ = 0;
                        atlasPenY_ += atlasRowHeight_;
                        atlasRowHeight_ = 0;
                    }
                    return atlasPenY_ + h <= kTextAtlasSide;
                };
                if (!fits()) {
                    // Full: drawn so far as it is, started over for the rest.
                    if (!placed.empty()) {
                        atlasFull_ = true;
                        break;
                    }
                    resetTextAtlas();
                    fits();
                }
                if (textAtlas_.empty())
                    textAtlas_.assign(static_cast<std::size_t>(kTextAtlasSide) * kTextAtlasSide * 4, 0);
                fresh.x = atlasPenX_ + 1;
                fresh.y = atlasPenY_ + 1;
                const std::uint8_t* ink = picture.pixels + (static_cast<std::size_t>(y0) * pw + x0) * 4;
                const std::size_t rowBytes = static_cast<std::size_t>(fresh.w) * 4;
                for (int y = 0; y < fresh.h; y++)
                    std::memcpy(
                        &textAtlas_[(static_cast<std::size_t>(fresh.y + y) * kTextAtlasSide + fresh.x) * 4],
                        ink + static_cast<std::size_t>(y) * pw * 4, rowBytes);
                atlasDirtyTop_ = std::min(atlasDirtyTop_, atlasPenY_);
                atlasDirtyBottom_ = std::max(atlasDirtyBottom_, atlasPenY_ + h);
                atlasPenX_ += w;
                atlasRowHeight_ = std::max(atlasRowHeight_, h);
            }
            slot = &fresh;
            if (picture.id != 0)
                slot = &(atlasSlots_[picture.id] = fresh);
        }
        command.reset();
        if (slot->w == 0)
            continue;
        const float* c = picture.corners;
        // Corner at (s, t) of the picture: top left + s across + t down.
        const auto at = [&](float s, float t, float* out) {
            for (int k = 0; k < 2; k++)
                out[k] = c[2 + k] + s * (c[6 + k] - c[2 + k]) + t * (c[0 + k] - c[2 + k]);
        };
        Placed p{slot->x, slot->y, slot->w, slot->h, {}};
        at(slot->s0, slot->t1, p.corners);
        at(slot->s0, slot->t0, p.corners + 2);
        at(slot->s1, slot->t1, p.corners + 4);
        at(slot->s1, slot->t0, p.corners + 6);
        placed.push_back(p);
    }
    if (index == first)
        return 0;
    if (placed.empty())
        return index - first;

    if (!textAtlasTexture_) {
        textAtlasTexture_ = GLStateCache::genTexture();
        GLStateCache::bindTexture(GL_TEXTURE_2D, textAtlasTexture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Storage only: the rows pictures took go up below, and nothing
        // else is ever sampled.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTextAtlasSide, kTextAtlasSide, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        atlasFilter_ = GL_LINEAR;
    }
    GLStateCache::bindTexture(GL_TEXTURE_2D, textAtlasTexture_);
    boundTexture_ = textAtlasTexture_;
    // New pictures go up once per run: the rows they took.
    if (atlasDirtyBottom_ > atlasDirtyTop_) {
        GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, atlasDirtyTop_, kTextAtlasSide,
                        atlasDirtyBottom_ - atlasDirtyTop_, GL_RGBA, GL_UNSIGNED_BYTE,
                        &textAtlas_[static_cast<std::size_t>(atlasDirtyTop_) * kTextAtlasSide * 4]);
        atlasDirtyTop_ = kTextAtlasSide;
        atlasDirtyBottom_ = 0;
    }

    // Pictures going to the target texel for pixel (upright, unscaled, on
    // whole pixels) are sampled from the nearest texel, which is what
    // filtering would give there, for less work per pixel.
    bool exact = true;
    for (Placed& p : placed) {
        float* c = p.corners;
        float snapped[8];
        for (int k = 0; k < 8; k++) {
            snapped[k] = std::nearbyint(c[k]);
            exact = exact && std::fabs(c[k] - snapped[k]) < 1e-3f;
        }
        exact = exact && snapped[0] == snapped[2] && snapped[4] == snapped[6] && snapped[1] == snapped[5] &&
                snapped[3] == snapped[7] && snapped[4] - snapped[0] == static_cast<float>(p.w) &&
                snapped[1] - snapped[3] == static_cast<float>(p.h);
        if (!exact)
            break;
        std::copy_n(snapped, 8, c);
    }
    const GLint filter = exact ? GL_NEAREST : GL_LINEAR;
    if (filter != atlasFilter_) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        atlasFilter_ = filter;
    }

    imageVerts_.clear();
    imageIndices_.clear();
    const float sw = 1.0f / kTextAtlasSide, sh = 1.0f / kTextAtlasSide;
    for (const Placed& p : placed) {
        const float u0 = p.x * sw, u1 = (p.x + p.w) * sw, v0 = p.y * sh, v1 = (p.y + p.h) * sh;
        const float* c = p.corners;
        const float quad[16] = {c[0], c[1], u0, v1, c[2], c[3], u0, v0,
                                c[4], c[5], u1, v1, c[6], c[7], u1, v0};
        const auto base = static_cast<std::uint32_t>(imageVerts_.size() / 4);
        imageVerts_.insert(imageVerts_.end(), quad, quad + 16);
        for (std::uint16_t k : kQuadIndices)
            imageIndices_.push_back(base + k);
    }
    stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), kClipBit);
    stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    // Without a scissor, text is the texel times the alpha: the small
    // texture program draws it.
    const bool scissored = headBlock[B_SCISSOR_MAT] != 0 || headBlock[B_SCISSOR_MAT + 1] != 0 ||
                           headBlock[B_SCISSOR_MAT + 4] != 0 || headBlock[B_SCISSOR_MAT + 5] != 0;
    if (scissored) {
        setUniforms(head.uniformOffset, 0);
    } else {
        useProgram(PROGRAM_IMAGE);
        glUniform1f(locImageAlpha_, headBlock[B_INNER + 3]);
    }
    GLStateCache::bindTexture(GL_TEXTURE_2D, textAtlasTexture_);
    boundTexture_ = textAtlasTexture_;
    checkError("textCmd");
    GLStateCache::disable(GL_CULL_FACE);
    GLStateCache::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), imageVerts_.data());
    GLStateCache::vertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), imageVerts_.data() + 2);
    GLStateCache::drawElements(GL_TRIANGLES, static_cast<GLsizei>(imageIndices_.size()), GL_UNSIGNED_INT,
                               imageIndices_.data());
    atlasDrawnThisFlush_ = true;
    GLStateCache::enable(GL_CULL_FACE);
    return index - first;
}

// How many image calls from `first` on draw one texture the same way (blend,
// alpha, sampling, no clearing outside), so that one draw can take them all;
// 0 when the first is not drawn that way.
std::size_t GLVectorBackend::imageRun(std::size_t first) {
    const BackendCall& head = calls_[first];
    const auto& command = imageCommands_[static_cast<std::size_t>(head.image)];
    if (!command || clearsUncovered(head))
        return 0;
    const GLuint tex = command->resolveTexture();
    if (tex == 0)
        return 0;
    const float alpha = uniformBlock(head.uniformOffset)[B_INNER + 3];
    std::size_t end = first + 1;
    for (; end < calls_.size(); end++) {
        const BackendCall& call = calls_[end];
        if (call.kind != CALL_IMAGE || clearsUncovered(call) ||
            !std::equal(call.blend, call.blend + 4, head.blend) ||
            uniformBlock(call.uniformOffset)[B_INNER + 3] != alpha)
            break;
        const auto& next = imageCommands_[static_cast<std::size_t>(call.image)];
        if (!next || next->smooth() != command->smooth() || next->resolveTexture() != tex)
            break;
    }
    return end - first;
}

// Quads in one draw are drawn in their order, as separate draws would be.
void GLVectorBackend::drawImageRun(std::size_t first, std::size_t count) {
    const BackendCall& head = calls_[first];
    auto& command = imageCommands_[static_cast<std::size_t>(head.image)];
    const GLuint tex = command->resolveTexture();
    const bool smooth = command->smooth();
    imageVerts_.clear();
    imageIndices_.clear();
    for (std::size_t i = 0; i < count; i++) {
        auto& c = imageCommands_[static_cast<std::size_t>(calls_[first + i].image)];
        const float* v = c->vertices();
        const auto base = static_cast<std::uint32_t>(i * 4);
        imageVerts_.insert(imageVerts_.end(), v, v + 16);
        for (std::uint16_t k : kQuadIndices)
            imageIndices_.push_back(base + k);
    }
    boundTexture_ = GLStateCache::getBoundTexture(GL_TEXTURE0, GL_TEXTURE_2D);
    stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), kClipBit);
    stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    useProgram(PROGRAM_IMAGE);
    glUniform1f(locImageAlpha_, uniformBlock(head.uniformOffset)[B_INNER + 3]);
    checkError("imageCmd");
    GLStateCache::disable(GL_CULL_FACE);
    GLStateCache::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), imageVerts_.data());
    GLStateCache::vertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), imageVerts_.data() + 2);
    GLStateCache::bindTexture(GL_TEXTURE_2D, tex);
    boundTexture_ = tex;
    if (!smooth) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    GLStateCache::drawElements(GL_TRIANGLES, static_cast<GLsizei>(imageIndices_.size()), GL_UNSIGNED_INT,
                               imageIndices_.data());
    if (!smooth) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    GLStateCache::enable(GL_CULL_FACE);
    // Released after the draw: a command may own the texture it drew.
    for (std::size_t i = 0; i < count; i++)
        imageCommands_[static_cast<std::size_t>(calls_[first + i].image)].reset();
}

void GLVectorBackend::flush(int flip) {
    finaliseOpen();
    // Earlier flushes are normally done by now (the frame ends with the
    // switch to the screen context, which finishes the 2D context's work);
    // should one still be drawn, a write into the atlas only waits for it.
    atlasDrawnThisFlush_ = false;
    bool drawable = !calls_.empty() && program_ != 0;
    if (drawable && !(view_[0] >= 1.0f && view_[1] >= 1.0f))
        drawable = false;
    if (drawable) {
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            Logger::log(LOG_ERROR, "GLVectorBackend: framebuffer not complete (0x%X), frame skipped", status);
            drawable = false;
        }
    }
    if (!drawable) {
        // Clips recorded this frame still change the stack the next frame starts with.
        for (const BackendCall& call : calls_) {
            if (call.kind == CALL_CLIP_PUSH)
                clipStack_.push_back(clipPaths_[static_cast<std::size_t>(call.image)]);
            if (call.kind == CALL_CLIP_POP && !clipStack_.empty())
                clipStack_.pop_back();
        }
        resetFrame();
        return;
    }

    // Geometry made at flush time: the whole-view quad and the clip outlines
    // (those still in force from earlier frames and this frame's).
    try {
        quadOffset_ = static_cast<int>(verts_.size());
        const float w = view_[0], h = view_[1];
        const VectorVertex quad[6] = {{0, h, 0, 1}, {w, h, 1, 1}, {w, 0, 1, 0},
                                      {0, h, 0, 1}, {w, 0, 1, 0}, {0, 0, 0, 0}};
        verts_.insert(verts_.end(), quad, quad + 6);
        auto addClip = [&](ClipPath& clip) {
            const auto base = static_cast<std::uint32_t>(verts_.size());
            verts_.insert(verts_.end(), clip.vertices.begin(), clip.vertices.end());
            clip.indexOffset = static_cast<std::int32_t>(indices_.size());
            for (std::size_t p = 0; p < clip.pathStarts.size(); p++) {
                const std::uint32_t first = base + static_cast<std::uint32_t>(clip.pathStarts[p]);
                for (int k = 1; k + 1 < clip.pathCounts[p]; k++) {
                    indices_.push_back(first);
                    indices_.push_back(first + static_cast<std::uint32_t>(k));
                    indices_.push_back(first + static_cast<std::uint32_t>(k + 1));
                }
            }
            clip.indexCount = static_cast<std::int32_t>(indices_.size()) - clip.indexOffset;
        };
        for (auto& clip : clipStack_)
            addClip(*clip);
        for (auto& clip : clipPaths_)
            addClip(*clip);
        clipBlock_ = allocBlocks(1);
        float* b = &uniforms_[static_cast<std::size_t>(clipBlock_) * kBlockFloats];
        std::fill_n(b, kBlockFloats, 0.0f);
        b[B_STROKE_THR] = -1.0f;
        b[B_TYPE] = SHADER_STENCIL;
    } catch (const std::bad_alloc&) {
        Logger::log(LOG_ERROR, "GLVectorBackend: out of memory, frame skipped");
        resetFrame();
        return;
    }

    GLStateCache::useProgram(program_);
    GLStateCache::enable(GL_CULL_FACE);
    GLStateCache::cullFace(GL_BACK);
    GLenum front = frontFace_;
    if (flip)
        front = front == GL_CW ? GL_CCW : GL_CW;
    GLStateCache::frontFace(front);
    GLStateCache::enable(GL_BLEND);
    blendOn_ = true;
    GLStateCache::disable(GL_DEPTH_TEST);
    GLStateCache::disable(GL_SCISSOR_TEST);
    GLStateCache::enable(GL_STENCIL_TEST);
    GLStateCache::colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    GLStateCache::stencilMask(0xffffffff);
    GLStateCache::stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    GLStateCache::stencilFunc(GL_ALWAYS, 0, 0xffffffff);
    GLStateCache::activeTexture(GL_TEXTURE0);
    GLStateCache::bindTexture(GL_TEXTURE_2D, 0);
    boundTexture_ = 0;
    stencilMask_ = 0xffffffff;
    stencilFunc_ = GL_ALWAYS;
    stencilRef_ = 0;
    stencilFuncMask_ = 0xffffffff;
    std::fill_n(stencilOps_, 4, GL_KEEP);
    std::fill_n(blend_, 4, GL_INVALID_ENUM);

    GLStateCache::bindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts_.size() * sizeof(VectorVertex)),
                 verts_.data(), GL_STREAM_DRAW);
    GLStateCache::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices_.size() * sizeof(std::uint32_t)),
                 indices_.data(), GL_STREAM_DRAW);
    const bool anySolid = !colours_.empty();
    if (anySolid) {
        colours_.resize(verts_.size() * 4, 0.0f);
        GLStateCache::bindBuffer(GL_ARRAY_BUFFER, colourBuffer_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(colours_.size() * sizeof(float)),
                     colours_.data(), GL_STREAM_DRAW);
        GLStateCache::vertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
        GLStateCache::useProgram(solidProgram_);
        glUniform2fv(locSolidViewSize_, 1, view_);
        glUniform1i(locSolidFlipY_, flip ? 1 : 0);
        GLStateCache::useProgram(solidStrokeProgram_);
        glUniform2fv(locSolidStrokeViewSize_, 1, view_);
        glUniform1i(locSolidStrokeFlipY_, flip ? 1 : 0);
        solidStrokeMult_ = -1.0f;
        GLStateCache::useProgram(program_);
    }
    GLStateCache::useProgram(imageProgram_);
    glUniform2fv(locImageViewSize_, 1, view_);
    glUniform1i(locImageFlipY_, flip ? 1 : 0);
    glUniform1i(locImageTex_, 0);
    GLStateCache::useProgram(program_);
    programInUse_ = PROGRAM_MAIN;
    stencilTestOn_ = true;
    GLStateCache::enableVertexAttribArray(0);
    GLStateCache::enableVertexAttribArray(1);
    bindArrays();
    glUniform1i(locTex_, 0);
    glUniform2fv(locViewSize_, 1, view_);
    glUniform1i(locFlipY_, flip ? 1 : 0);

    std::vector<std::shared_ptr<ClipPath>> stack = clipStack_;
    resetClipBit();
    for (const auto& clip : stack)
        applyClip(*clip);

    for (std::size_t index = 0; index < calls_.size(); index++) {
        const BackendCall& call = calls_[index];
        if (call.kind == CALL_NONE)
            continue;
        if (call.kind != CALL_CLIP_POP)
            setBlend(call.blend);
        // An opaque solid call under source-over replaces what it covers:
        // drawn without blending, which is the same and cheaper.
        const bool replaces = call.solid && call.opaque && call.blend[0] == GL_ONE &&
                              call.blend[1] == GL_ONE_MINUS_SRC_ALPHA && call.blend[2] == GL_ONE &&
                              call.blend[3] == GL_ONE_MINUS_SRC_ALPHA;
        if (replaces == blendOn_) {
            blendOn_ = !replaces;
            if (blendOn_)
                GLStateCache::enable(GL_BLEND);
            else
                GLStateCache::disable(GL_BLEND);
        }
        useProgram(!call.solid                ? PROGRAM_MAIN
                   : call.kind == CALL_STROKE ? PROGRAM_SOLID_STROKE
                                              : PROGRAM_SOLID);
        // With no clip in force every pixel passes the clip test: calls
        // that touch no stencil bits (solid fills, text and images under
        // operators that leave the uncovered pixels alone) skip the
        // per-pixel test.
        const bool clipTestOnly =
            call.solid || ((call.kind == CALL_TEXT || call.kind == CALL_IMAGE) && !clearsUncovered(call));
        stencilTest(!(clipTestOnly && stack.empty()));
        const bool command = call.kind == CALL_TEXT || call.kind == CALL_IMAGE;
        if (command && arraysBound_) {
            GLStateCache::bindBuffer(GL_ARRAY_BUFFER, 0);
            GLStateCache::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
            arraysBound_ = false;
        } else if (!command && !arraysBound_) {
            bindArrays();
        }
        switch (call.kind) {
        case CALL_FILL:
            drawFill(call);
            break;
        case CALL_CONVEX_FILL:
            drawConvexFill(call);
            break;
        case CALL_STROKE:
            drawStroke(call);
            break;
        case CALL_TRIANGLES:
            drawTriangles(call);
            break;
        case CALL_CLIP_PUSH: {
            const auto& clip = clipPaths_[static_cast<std::size_t>(call.image)];
            stack.push_back(clip);
            applyClip(*clip);
            break;
        }
        case CALL_CLIP_POP:
            if (!stack.empty()) {
                stack.pop_back();
                // The remaining clips are intersected again from scratch.
                resetClipBit();
                for (const auto& clip : stack)
                    applyClip(*clip);
            }
            break;
        case CALL_TEXT: {
            const std::size_t run = drawTextRun(index);
            if (run > 0)
                index += run - 1;
            else
                drawText(call);
            break;
        }
        case CALL_IMAGE: {
            const std::size_t run = imageRun(index);
            if (run > 0) {
                drawImageRun(index, run);
                index += run - 1;
            } else {
                drawImage(call);
            }
            break;
        }
        default:
            break;
        }
    }
    clipStack_ = std::move(stack);

    if (!blendOn_)
        GLStateCache::enable(GL_BLEND);
    blendOn_ = true;
    useProgram(PROGRAM_MAIN);
    stencilTest(true);
    GLStateCache::disableVertexAttribArray(0);
    GLStateCache::disableVertexAttribArray(1);
    GLStateCache::disable(GL_CULL_FACE);
    GLStateCache::disable(GL_STENCIL_TEST);
    GLStateCache::stencilMask(0xffffffff);
    GLStateCache::bindBuffer(GL_ARRAY_BUFFER, 0);
    GLStateCache::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    GLStateCache::useProgram(0);
    if (boundTexture_)
        GLStateCache::bindTexture(GL_TEXTURE_2D, 0);
    boundTexture_ = 0;
    arraysBound_ = false;
    checkError("after draw", true);
    resetFrame();
}

} // namespace nimbo

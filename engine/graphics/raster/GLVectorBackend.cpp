/*
 * Sets up the GL side of a vector rasteriser: it holds the shader sources, builds the table of
 * operations through which callers reach a back-end, links the programs and manages textures. A
 * caller gets a table, runs its create entry with the GL context current, and may draw only if
 * that succeeds. Programs and the text atlas sit in one reference-counted state per GL context,
 * while buffers and image textures belong to each back-end. One vertex body and one general
 * fragment body are specialised by preprocessor defines, so a change to either reaches several
 * programs. Specialised paint programs are linked on first demand, with the general program as the
 * fallback.
 */
#include "engine/graphics/raster/GLVectorBackend.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/raster/GLVectorBackendBlock.h"
#include "engine/runtime/base/Logger.h"
#include "platform/gl/TextureSampling.h"

namespace nimbo {

namespace {

// The version directive has to open the source, so this string goes ahead of every define.
// UNIFORMARRAY_SIZE is the length of the frag array and must stay equal to kUniformVec4s in the
// header.
const char* kShaderHeader = "#version 100\n#define NANOVG_GL2 1\n#define UNIFORMARRAY_SIZE 11\n\n";

// Every fragment program computes in full precision where the stage has it:
// a software rasteriser (llvmpipe) runs medium-precision arithmetic through
// conversions to and from half floats, which made the rectangle program's
// pixels cost about two and a half times as much as at full precision.
const char* kFragmentPrecision = "#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\n"
                                 "precision mediump float;\n#endif\n";

// Shared by all programs; the defines choose which varyings exist, and they must match those the
// fragment body reads. A vertex at x 50 in a view 200 wide lands at 2 * 50 / 200 - 1 = -0.5.
// FLIP_MODE 0 puts y 0 at -1 and mode 1 puts it at +1, then flipY turns either over. For solid
// fills, tcoord (0.5, 1) gives full coverage and (1, 1) gives none.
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
#ifdef SOLID_RECT
attribute vec4 edge;
varying vec4 fedge;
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
#elif defined(SOLID_RECT)
    fcolour = colour;
    fedge = edge;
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
varying vec4 fcolour;
void main(void) {
    gl_FragColor = fcolour;
}
)";

// Opaque plain strokes of one width (SOLID_STROKE defined): the colour comes
// with the vertex, the edge's coverage is the general program's, worked out
// per pixel (it saturates inside the stroke).
const char* kSolidStrokeFragmentShader = R"(
uniform float strokeMult;
varying vec4 fcolour;
varying vec2 ftcoord;
void main(void) {
    gl_FragColor = fcolour * (min(1.0, (1.0 - abs(ftcoord.x * 2.0 - 1.0)) * strokeMult) * min(1.0, ftcoord.y));
}
)";

// Axis-aligned rectangles off the pixel grid (SOLID_RECT defined), each one
// quad half a pixel larger than the rectangle all round: a pixel's coverage
// is the part of its square inside the rectangle, the product of the parts
// of its width and of its height, from its distances to the four edges.
// Four triangles' worth of fringe per side cost the rasteriser far more
// than these few operations per pixel.
const char* kSolidRectFragmentShader = R"(
varying vec4 fcolour;
varying vec4 fedge;
void main(void) {
    vec2 cover = clamp(min(fedge.xz, 0.5) + min(fedge.yw, 0.5), 0.0, 1.0);
    gl_FragColor = fcolour * (cover.x * cover.y);
}
)";

// Image quads: the texel times the global alpha, nothing else. A picture
// drawn small enough to be sampled from its mipmaps takes its level half a
// level finer than GL's choice, as browsers do (they keep more detail).
const char* kImageFragmentShader = R"(
uniform sampler2D tex;
uniform float alpha;
varying vec2 ftcoord;
void main(void) {
    gl_FragColor = texture2D(tex, ftcoord, -0.5) * alpha;
}
)";

// Layout of frag, which the code filling the uniform block must follow: 0-2 scissor matrix, 3-5
// paint matrix, 6 and 7 inner and outer colour, 8 scissor extent and scale, 9 extent, radius and
// feather, 10 stroke multiplier, discard threshold, texel format and shader type. Type 7 reuses
// slot 9 for the centre offset, first radius and radius difference. Types 0 and 4 divide by
// feather, so it must not be zero there: at distance 0 with feather 10, t is 5 / 10 = 0.5.
const char* kFragmentShader = R"(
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
#ifdef PAINT
    // A program of one paint (PAINT, TEX_TYPE): the kind, the texel format
    // and the absence of a scissor are constants, so that the compiler
    // drops every other paint's arithmetic and branch, which a software
    // rasteriser would otherwise run for each pixel. Only fills use it: no
    // stroke threshold to discard by.
    const int shaderType = PAINT;
    const int texType = TEX_TYPE;
    const float scissor = 1.0;
#else
    int shaderType = int(frag[10].w);
    // Stencil passes only need coverage.
    if (shaderType == 2) {
        gl_FragColor = vec4(1.0, 1.0, 1.0, 1.0);
        return;
    }
    // No scissor is a zero matrix: skip the arithmetic.
    float scissor = 1.0;
    if (frag[0].x != 0.0 || frag[0].y != 0.0 || frag[1].x != 0.0 || frag[1].y != 0.0) scissor = scissorMask(fpos);
    int texType = int(frag[10].z);
#endif
#ifdef EDGE_AA
    float strokeAlpha = min(1.0, (1.0 - abs(ftcoord.x * 2.0 - 1.0)) * frag[10].x) * min(1.0, ftcoord.y);
#ifndef PAINT
    if (strokeAlpha < frag[10].y) discard;
#endif
#else
    float strokeAlpha = 1.0;
#endif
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
    } else if (shaderType == 8) {
        // The turn round the paint's origin, from its x axis (clockwise on
        // the canvas, whose y goes down), in [0, 1).
        vec2 pt = (paintMat * vec3(fpos, 1.0)).xy;
        float t = atan(pt.y, pt.x) * 0.15915494309189535;
        t = t < 0.0 ? t + 1.0 : t;
        result = adjustTexel(texture2D(tex, vec2(t, t)), texType) * innerCol * strokeAlpha * scissor;
    } else if (shaderType == 5) {
        result = texture2D(tex, ftcoord) * innerCol.a * scissor;
    } else {
        // An image; its mipmap level as in the image program.
        result = texture2D(tex, ftcoord, -0.5) * innerCol.a;
    }
    gl_FragColor = result;
}
)";

// ---- table trampolines ----
GLVectorBackend* self(void* user) {
    // The pointer must be the one makeTable stored, as a cast from void* checks nothing.
    return static_cast<GLVectorBackend*>(user);
}

} // namespace

// Builds the back-end and wires each entry to a lambda without captures, so the only state an
// entry sees is the user pointer handed back to it. No GL work happens until the create entry
// runs.
VectorBackend GLVectorBackend::makeTable(int flags, int flipMode, GLuint targetFramebuffer,
                                         GLuint stencilRenderbuffer) {
    VectorBackend t;
    // The table holds a bare pointer: copies of the table share this one object, so destroy may
    // run once only, and no entry may be called after it.
    t.user = new GLVectorBackend(flags, flipMode, targetFramebuffer, stencilRenderbuffer);
    // The same flag makes linkProgram define EDGE_AA, which keeps the geometry's fringes and the
    // shaders' coverage in step.
    t.edgeAntiAlias = flags & FLAG_ANTIALIAS;
    t.create = [](void* u) { return self(u)->create() ? 1 : 0; };
    // Hands back the new texture's id, where 0 means failure; the neighbouring entries report
    // success as 1 and failure as 0.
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
    // The answer matters to the caller: 0 means nothing was taken on, and the shape has to be sent
    // again through the general fill.
    t.rect = [](void* u, const VectorPaint& p, CompositeState op, const VectorScissor& s, float f,
                const float* box) { return self(u)->renderRect(p, op, s, f, box) ? 1 : 0; };
    t.cover = [](void* u, const VectorPaint& p, CompositeState op, const VectorScissor& s, const float* box) {
        return self(u)->renderCover(p, op, s, box) ? 1 : 0;
    };
    t.stroke = [](void* u, const VectorPaint& p, CompositeState op, const VectorScissor& s, float f, float w,
                  const VectorPath* paths, int n) { self(u)->renderStroke(p, op, s, f, w, paths, n); };
    t.clipPush = [](void* u, CompositeState op, const VectorPath* paths, int n, int rule) {
        self(u)->renderClipPush(op, paths, n, rule);
    };
    t.clipPop = [](void* u) { self(u)->renderClipPop(); };
    // Ownership of the command moves into the back-end here, so the caller's pointer is empty
    // afterwards; the image entry works the same way.
    t.text = [](void* u, std::unique_ptr<TextDrawCommand> c, CompositeState op, const VectorPaint& p,
                const VectorScissor& s) { self(u)->renderText(std::move(c), op, p, s); };
    t.image = [](void* u, std::unique_ptr<ImageDrawCommand> c, CompositeState op, const VectorPaint& p,
                 const VectorScissor& s) { self(u)->renderImage(std::move(c), op, p, s); };
    t.triangles = [](void* u, const VectorPaint& p, CompositeState op, const VectorScissor& s,
                     const VectorVertex* v, int n) { self(u)->renderTriangles(p, op, s, v, n); };
    // The destructor frees GL names, so the context they belong to, or one sharing with it, has to
    // be current.
    t.destroy = [](void* u) { delete self(u); };
    return t;
}

// Only stores its arguments; all GL names stay 0 until create, so a back-end that was never
// created can be destroyed without a GL name to free. Flip mode 1 mirrors y in the vertex shader,
// which reverses the winding GL sees, and the front face changes with it so that a path keeps its
// facing.
GLVectorBackend::GLVectorBackend(int flags, int flipMode, GLuint targetFramebuffer,
                                 GLuint stencilRenderbuffer)
    : flags_(flags), flipMode_(flipMode), frontFace_(flipMode == 0 ? GL_CW : GL_CCW),
      targetFramebuffer_(targetFramebuffer), stencilRenderbuffer_(stencilRenderbuffer) {}

// Runs when the last back-end holding this state lets go. A name of 0 was never made and is
// skipped, so a set left half built by a failed compile is released by the same code.
GLVectorBackend::Shared::~Shared() {
    for (GLuint program : {main, solid, solidStroke, solidRect, image})
        if (program)
            glDeleteProgram(program);
    // Programs go first: a shader still attached to a program is only marked for deletion, and is
    // freed once that program is gone.
    for (GLuint shader : {mainVert, mainFrag, solidVert, solidFrag, solidStrokeVert, solidStrokeFrag,
                          solidRectVert, solidRectFrag, imageVert, imageFrag})
        if (shader)
            glDeleteShader(shader);
    // These are made on demand, so any entry may be empty. One that failed to link has program 0
    // but can still own its two shaders, hence the separate tests.
    for (const PaintProgram& p : paint) {
        if (p.program)
            glDeleteProgram(p.program);
        for (GLuint shader : {p.vert, p.frag})
            if (shader)
                glDeleteShader(shader);
    }
    if (atlas.texture)
        GLStateCache::deleteTexture(atlas.texture);
    // A texture may sit in only one of the three places, current, busy or idle; listed twice, it
    // would be handed over for deletion twice.
    for (const std::vector<GLuint>* pool : {&atlas.busy, &atlas.idle})
        for (GLuint texture : *pool)
            GLStateCache::deleteTexture(texture);
}

GLVectorBackend::~GLVectorBackend() {
    // Queued commands release their GL names and references.
    textCommands_.clear();
    imageCommands_.clear();
    // Frees the programs and the atlas if no other back-end shares them. atlas_ and paintPrograms_
    // point into that state without owning it, so nothing after this line may use them.
    shared_.reset();
    for (GLuint* buffer : {&colourBuffer_, &edgeBuffer_})
        if (*buffer) {
            // The cache is told before GL frees the name, because GL may give the same number to a
            // later buffer, and a record of the old one would then be mistaken for it.
            GLStateCache::deleteBuffer(*buffer);
            glDeleteBuffers(1, buffer);
        }
    if (vertexBuffer_) {
        GLStateCache::deleteBuffer(vertexBuffer_);
        glDeleteBuffers(1, &vertexBuffer_);
    }
    if (indexBuffer_) {
        GLStateCache::deleteBuffer(indexBuffer_);
        glDeleteBuffers(1, &indexBuffer_);
    }
    // Free slots carry name 0 and are passed over. IMAGE_NO_DELETE marks a texture whose GL name
    // someone else owns.
    for (const BackendTexture& t : textures_)
        if (t.name && !(t.flags & IMAGE_NO_DELETE))
            GLStateCache::deleteTexture(t.name);
}

// Does nothing without FLAG_DEBUG. With NDEBUG defined, only the calls that pass always get as far
// as asking GL.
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
    // GL keeps an error until it is asked, so the label names the checkpoint reached and not the
    // call at fault: the error can come from anything since the previous check.
    GLenum err = glGetError();
    if (err != GL_NO_ERROR)
        Logger::log(LOG_ERROR, "Error %08x after %s\n", err, label);
}

// Compiles both stages and links them. The names are written to the out parameters even on
// failure, so the caller owns whatever was made and has to delete it: vs alone if the vertex stage
// fails, all three if the link does.
bool GLVectorBackend::linkProgram(const char* vertDefine, const std::string& fragDefine, const char* frag,
                                  GLuint& vs, GLuint& fs, GLuint& program) {
    // One prefix serves both stages, so that they agree on EDGE_AA and FLIP_MODE.
    std::string prefix = kShaderHeader;
    if (flags_ & FLAG_ANTIALIAS)
        prefix += "#define EDGE_AA 1\n";
    prefix += flipMode_ == 0 ? "#define FLIP_MODE 0\n" : "#define FLIP_MODE 1\n";
    auto compile = [&](GLenum type, const char* define, const char* body, const char* stage, GLuint& out) {
        out = glCreateShader(type);
        // The order matters: the prefix starts with the version line, and the defines must precede
        // the body that tests them. The null length array tells GL that each string ends at its
        // zero byte.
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
    // A GLSL ES fragment stage has no default precision for floats, so this must come before the
    // body's first float declaration.
    const std::string fragPrefix = kFragmentPrecision + fragDefine;
    if (!compile(GL_VERTEX_SHADER, vertDefine, kVertexShader, "vert", vs))
        return false;
    if (!compile(GL_FRAGMENT_SHADER, fragPrefix.c_str(), frag, "frag", fs))
        return false;
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // Locations take effect at the link, so they are bound before it. With the same four numbers
    // in every program, one vertex array layout serves them all; a name that a program does not
    // declare is ignored.
    glBindAttribLocation(program, 0, "vertex");
    glBindAttribLocation(program, 1, "tcoord");
    glBindAttribLocation(program, 2, "colour");
    glBindAttribLocation(program, 3, "edge");
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        Logger::log(LOG_ERROR, "Program %s error:\n%s\n", "shader",
                    GLStateCache::getProgramInfoLog(program).c_str());
        return false;
    }
    return true;
}

// Stops at the first program that fails; what was made up to then stays recorded in p for its
// destructor. The image program takes the vertex shader without SOLID, since it needs the texture
// coordinate and no vertex colour.
bool GLVectorBackend::compileProgram(Shared& p) {
    return linkProgram("", "", kFragmentShader, p.mainVert, p.mainFrag, p.main) &&
           linkProgram("#define SOLID 1\n", "", kSolidFragmentShader, p.solidVert, p.solidFrag, p.solid) &&
           linkProgram("#define SOLID 1\n#define SOLID_STROKE 1\n", "", kSolidStrokeFragmentShader,
                       p.solidStrokeVert, p.solidStrokeFrag, p.solidStroke) &&
           linkProgram("#define SOLID 1\n#define SOLID_RECT 1\n", "", kSolidRectFragmentShader,
                       p.solidRectVert, p.solidRectFrag, p.solidRect) &&
           linkProgram("", "", kImageFragmentShader, p.imageVert, p.imageFrag, p.image);
}

// Gives back the state already in use on the current context, or makes one. The caller must test
// compiled, as a state whose programs failed is returned as well.
std::shared_ptr<GLVectorBackend::Shared> GLVectorBackend::sharedState() {
    // By the GL context's id, which no later context takes again. Without
    // one (a bare GL context of a test) the backend keeps its own.
    struct Entry {
        std::int32_t context;
        std::weak_ptr<Shared> shared;
    };
    // Weak references, so that this list never keeps programs alive once their last back-end has
    // gone. There is no lock, which relies on all callers being on the main thread.
    static std::vector<Entry> entries;
    const GLContext* current = GLContext::current();
    std::shared_ptr<Shared> found;
    if (current) {
        // Dropping dead entries first keeps the list from growing as contexts come and go, and
        // leaves the search only entries that can still be locked.
        std::erase_if(entries, [](const Entry& e) { return e.shared.expired(); });
        for (const Entry& e : entries)
            if (e.context == current->id())
                found = e.shared.lock();
    }
    if (!found) {
        found = std::make_shared<Shared>();
        if (current)
            entries.push_back({current->id(), found});
    }
    // Back-ends that join a compiled state skip both the compile and the wait for GL to finish.
    if (!found->compiled) {
        found->compiled = compileProgram(*found);
        if (found->compiled)
            glFinish();
    }
    return found;
}

// Picks the specialised program for a block, linking it the first time. The result indexes
// paintPrograms_, and -1 is no error: it sends the fill to the general program.
int GLVectorBackend::paintProgram(const float* block, int image) {
    int kind = -1;
    switch (static_cast<int>(block[glvector::B_TYPE])) {
    case SHADER_IMAGE:
        kind = 0;
        break;
    case SHADER_RAMP:
        kind = 1;
        break;
    case SHADER_TWO_CIRCLES:
        kind = 2;
        break;
    case SHADER_CONIC:
        kind = 3;
        break;
    // Gradients computed from two colours, stencil passes and the other types have no specialised
    // form.
    default:
        return -1;
    }
    const int texType = static_cast<int>(block[glvector::B_TEX_TYPE]);
    // These programs have scissor fixed at 1.0, so a scissored block drawn by one would lose its
    // clipping. The format is checked because it forms part of the index below.
    if (texType < 0 || texType >= kPaintTexTypes || scissored(block) || !findTexture(image))
        return -1;
    // Kinds are rows and texel formats columns: a ramp (kind 1) with format 2 gives 1 * 3 + 2 = 5,
    // and the largest is 3 * 3 + 2 = 11, the last of the 12 entries.
    const int index = kind * kPaintTexTypes + texType;
    PaintProgram& p = paintPrograms_[index];
    if (p.program)
        return index;
    // A failure is remembered so that the same sources are not compiled again on each fill.
    if (p.failed)
        return -1;
    // Must list the shader types in the order the switch above numbers them. For a ramp with
    // format 2 the defines come out as PAINT 4 and TEX_TYPE 2.
    static const int kShaderOf[kPaintKinds] = {SHADER_IMAGE, SHADER_RAMP, SHADER_TWO_CIRCLES, SHADER_CONIC};
    const std::string defines = "#define PAINT " + std::to_string(kShaderOf[kind]) + "\n#define TEX_TYPE " +
                                std::to_string(texType) + "\n";
    if (!linkProgram("", defines, kFragmentShader, p.vert, p.frag, p.program)) {
        // The general program draws it, as before.
        p.failed = true;
        // A non-zero program is what marks an entry as ready, so a name left by a failed link must
        // be deleted and set to 0.
        if (p.program)
            glDeleteProgram(p.program);
        p.program = 0;
        return -1;
    }
    p.locViewSize = glGetUniformLocation(p.program, "viewSize");
    p.locFlipY = glGetUniformLocation(p.program, "flipY");
    p.locTex = glGetUniformLocation(p.program, "tex");
    p.locFrag = glGetUniformLocation(p.program, "frag");
    return index;
}

// Does the GL part of the set-up, and needs the context current. After false the object must not
// draw, but the destructor still releases whatever was made.
bool GLVectorBackend::create() {
    // Collects an error left by earlier GL code, so that it is not blamed on the steps below.
    checkError("init");
    // Merged calls and long paths address more than 65535 vertices.
    const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // glGetString gives null when no context is current, which is refused here too.
    if (!ext || !std::strstr(ext, "GL_OES_element_index_uint")) {
        Logger::log(LOG_ERROR,
                    "GLVectorBackend: 32-bit indices (GL_OES_element_index_uint) are not available");
        return false;
    }
    shared_ = sharedState();
    // Plain pointers into shared_, valid for as long as this back-end holds it.
    atlas_ = &shared_->atlas;
    paintPrograms_ = shared_->paint;
    if (!shared_->compiled)
        return false;
    const Shared& p = *shared_;
    // Copies of names that Shared owns; this class must not delete them.
    program_ = p.main;
    solidProgram_ = p.solid;
    solidStrokeProgram_ = p.solidStroke;
    solidRectProgram_ = p.solidRect;
    imageProgram_ = p.image;
    checkError("uniform locations");
    // Looked up once, since a location stays fixed until its program is linked again. A uniform
    // the linker dropped gives -1, which GL ignores when it is set.
    locViewSize_ = glGetUniformLocation(program_, "viewSize");
    locTex_ = glGetUniformLocation(program_, "tex");
    locFlipY_ = glGetUniformLocation(program_, "flipY");
    locFrag_ = glGetUniformLocation(program_, "frag");
    locSolidViewSize_ = glGetUniformLocation(solidProgram_, "viewSize");
    locSolidFlipY_ = glGetUniformLocation(solidProgram_, "flipY");
    locSolidStrokeViewSize_ = glGetUniformLocation(solidStrokeProgram_, "viewSize");
    locSolidStrokeFlipY_ = glGetUniformLocation(solidStrokeProgram_, "flipY");
    locSolidStrokeMult_ = glGetUniformLocation(solidStrokeProgram_, "strokeMult");
    locSolidRectViewSize_ = glGetUniformLocation(solidRectProgram_, "viewSize");
    locSolidRectFlipY_ = glGetUniformLocation(solidRectProgram_, "flipY");
    locImageViewSize_ = glGetUniformLocation(imageProgram_, "viewSize");
    locImageFlipY_ = glGetUniformLocation(imageProgram_, "flipY");
    locImageTex_ = glGetUniformLocation(imageProgram_, "tex");
    locImageAlpha_ = glGetUniformLocation(imageProgram_, "alpha");
    // Unlike the programs, the buffers are not shared between back-ends. If one cannot be made,
    // the destructor frees the rest.
    vertexBuffer_ = GLStateCache::genBuffer();
    indexBuffer_ = GLStateCache::genBuffer();
    colourBuffer_ = GLStateCache::genBuffer();
    edgeBuffer_ = GLStateCache::genBuffer();
    if (!vertexBuffer_ || !indexBuffer_ || !colourBuffer_ || !edgeBuffer_)
        return false;
    checkError("create done", true);
    return true;
}

// ---- textures ----------------------------------------------------------------------------

GLVectorBackend::BackendTexture* GLVectorBackend::texture(int id) {
    // Free slots have id 0, so without this test a lookup of 0 would answer with an empty slot.
    if (id <= 0)
        return nullptr;
    // The pointer found here lasts only until textures_ grows, so it must not be kept across a
    // createTexture.
    for (BackendTexture& t : textures_)
        if (t.id == id)
            return &t;
    return nullptr;
}

const GLVectorBackend::BackendTexture* GLVectorBackend::findTexture(int id) const {
    // texture() changes nothing itself, and the const result keeps callers from writing through
    // it.
    return const_cast<GLVectorBackend*>(this)->texture(id);
}

// Uploads an image and returns its id, or 0 on failure. Null data reserves storage whose texels
// are undefined until an update fills them.
int GLVectorBackend::createTexture(int type, int w, int h, int imageFlags, const std::uint8_t* data) {
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
        Logger::log(LOG_ERROR, "GLVectorBackend: texture size %d x %d refused", w, h);
        return 0;
    }
    BackendTexture* tex = nullptr;
    // Slots emptied by deleteTexture are used again before the vector grows.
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
    // A power of two shares no bit with the number below it: 256 & 255 is 0, while 300 & 299 is
    // 296.
    const bool pot = (w & (w - 1)) == 0 && (h & (h - 1)) == 0;
    if (!pot) {
        // In GL ES 2 a texture of such a size that repeats or uses mipmaps is incomplete and
        // samples as black. The flags are cut before they are stored, so the filter and wrap
        // choices below follow the reduced set.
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
    // The id is set only after this succeeds, so on failure the slot still counts as free.
    tex->name = GLStateCache::genTexture();
    if (!tex->name)
        return 0;
    // Ids count up independently of slots, so the id of a deleted texture finds nothing even after
    // its slot is taken by another.
    tex->id = ++lastTextureId_;
    tex->width = w;
    tex->height = h;
    tex->type = type;
    tex->flags = imageFlags;
    // Four bytes a texel: a ramp 256 wide keeps 1024 bytes. Running out of memory here is not
    // fatal, as an empty row only means there is no copy for the CPU.
    if (h == 1 && type == TEXTURE_RGBA && data) {
        try {
            tex->row.assign(data, data + static_cast<std::size_t>(w) * 4);
        } catch (const std::bad_alloc&) {
            tex->row.clear(); // GL alone draws it
        }
    }
    GLStateCache::bindTexture(GL_TEXTURE_2D, tex->name);
    // Rows arrive without padding. A one-byte format 5 wide has 5 bytes a row, where an alignment
    // of 4 would make GL step 8.
    GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Any type other than TEXTURE_RGBA is taken as one byte a texel. GL ES 2 wants the internal
    // format equal to this one, so it is passed twice below.
    const GLenum format = type == TEXTURE_RGBA ? GL_RGBA : GL_LUMINANCE;
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), w, h, 0, format, GL_UNSIGNED_BYTE, data);
    GLint minFilter;
    if (imageFlags & IMAGE_GENERATE_MIPMAPS)
        minFilter = (imageFlags & IMAGE_NEAREST) ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR;
    else
        minFilter = (imageFlags & IMAGE_NEAREST) ? GL_NEAREST : GL_LINEAR;
    // Applies to the texture bound above, so it must come before the unbinding.
    platform::setTextureSampling(minFilter, (imageFlags & IMAGE_NEAREST) ? GL_NEAREST : GL_LINEAR,
                                 (imageFlags & IMAGE_REPEAT_X) ? GL_REPEAT : GL_CLAMP_TO_EDGE,
                                 (imageFlags & IMAGE_REPEAT_Y) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    // Puts back GL's default alignment, so uploads elsewhere do not inherit the tight packing.
    GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (imageFlags & IMAGE_GENERATE_MIPMAPS)
        glGenerateMipmap(GL_TEXTURE_2D);
    checkError("create tex");
    GLStateCache::bindTexture(GL_TEXTURE_2D, 0);
    return tex->id;
}

// Resetting the slot sets its id to 0, which makes it available to createTexture, and frees the
// kept row. The GL name is deleted only when this back-end owns it.
bool GLVectorBackend::deleteTexture(int id) {
    BackendTexture* t = texture(id);
    if (!t)
        return false;
    if (t->name && !(t->flags & IMAGE_NO_DELETE))
        GLStateCache::deleteTexture(t->name);
    *t = BackendTexture();
    return true;
}

// data is the start of the whole image, not of the changed part, and full rows are always sent: x
// and w play no role.
bool GLVectorBackend::updateTexture(int id, int x, int y, int w, int h, const std::uint8_t* data) {
    (void)x;
    (void)w;
    BackendTexture* t = texture(id);
    if (!t || !data)
        return false;
    // Keeps the rows inside the texture; both the read from data and the upload depend on it.
    if (y < 0 || h <= 0 || y + h > t->height)
        return false;
    GLStateCache::bindTexture(GL_TEXTURE_2D, t->name);
    GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const int bpp = t->type == TEXTURE_RGBA ? 4 : 1;
    // For an RGBA image 64 wide and y 10, the offset is 10 * 64 * 4 = 2560 bytes.
    const std::uint8_t* rows = data + static_cast<std::size_t>(y) * t->width * bpp;
    // A kept row means the height is 1, so the check above leaves only y 0 and h 1, and the copy
    // is exactly one full row. It keeps frames drawn on the CPU in step with GL.
    if (!t->row.empty())
        std::copy_n(rows, t->row.size(), t->row.begin());
    const GLenum format = t->type == TEXTURE_RGBA ? GL_RGBA : GL_LUMINANCE;
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, t->width, h, format, GL_UNSIGNED_BYTE, rows);
    GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
    GLStateCache::bindTexture(GL_TEXTURE_2D, 0);
    return true;
}

// Either pointer may be null when that side is not wanted. For an unknown id both outputs are left
// as they were.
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

// Only records the size; no GL call is made here, so it needs no current context.
void GLVectorBackend::setViewport(float width, float height, float devicePixelRatio) {
    (void)devicePixelRatio;
    view_[0] = width;
    view_[1] = height;
}

} // namespace nimbo

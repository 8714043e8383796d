/*
 * Holds the read-only table of WebGL extensions and looks rows up by id. Each row ties an id to
 * the WebGL name, the script class name, the GL names it depends on, the context bits and one of
 * the constant lists defined first. The class installer walks the rows, makes a script class for
 * each and copies the row's constants onto that class's prototype. An extension object keeps only
 * its id for this purpose and comes back here for its name. Rows and constant lists both end at a
 * null name, so a new list or a reordered table must keep its terminator last.
 */
#include "engine/graphics/webgl/WebGLExtension.h"

namespace nimbo {

namespace {

using C = WebGLExtensionRow::Constant;
using E = WebGLExtensionObject;

// A list with nothing but the terminator. Rows without constants point here instead of holding
// null, because the installer reads c->name of the first entry without testing the pointer.
const C kNoConstants[] = {{nullptr, 0}};
// The name to pass to getVertexAttrib to read an attribute's divisor. WebGL 2 has the same value
// in its core as VERTEX_ATTRIB_ARRAY_DIVISOR, without the suffix.
const C kInstancedConstants[] = {{"VERTEX_ATTRIB_ARRAY_DIVISOR_ANGLE", 0x88FE}, {nullptr, 0}};
// Modes for blendEquation. The values equal MIN and MAX of WebGL 2, so code that takes the numbers
// need not tell the two contexts apart.
const C kBlendMinmaxConstants[] = {{"MIN_EXT", 0x8007}, {"MAX_EXT", 0x8008}, {nullptr, 0}};
// This extension adds only a shader built-in, gl_FragDepthEXT, and no enum, so the list is just
// the terminator.
const C kFragDepthConstants[] = {{nullptr, 0}};
// The first is a texture parameter, set for each texture; the second is a limit read with
// getParameter. Their names differ only by the leading MAX_ and their values by one, so they are
// easily swapped.
const C kAnisotropicConstants[] = {
    {"TEXTURE_MAX_ANISOTROPY_EXT", 0x84FE}, {"MAX_TEXTURE_MAX_ANISOTROPY_EXT", 0x84FF}, {nullptr, 0}};
// A target for hint(), not a capability for enable(). The derivative functions themselves are
// turned on by the directive in the shader, which the row names separately.
const C kDerivativesConstants[] = {{"FRAGMENT_SHADER_DERIVATIVE_HINT_OES", 0x8B8B}, {nullptr, 0}};
// Read with getParameter to get the vertex array object bound now. WebGL 2 uses the same value for
// VERTEX_ARRAY_BINDING.
const C kVertexArrayConstants[] = {{"VERTEX_ARRAY_BINDING_OES", 0x85B5}, {nullptr, 0}};
// The same value as GL_ETC1_RGB8_OES of the GL extension the row names, so it needs no translation
// on the way to the GL. The row has bit 1 alone, unlike the ETC2 and EAC formats further down.
const C kETC1Constants[] = {{"COMPRESSED_RGB_ETC1_WEBGL", 0x8D64}, {nullptr, 0}};
// The values run from 0x8C00 to 0x8C03: RGB before RGBA, and within each the 4 bit format before
// the 2 bit one. The bits are per pixel, so a 2BPP image takes half the data of a 4BPP image of
// the same size, apart from the minimum sizes.
const C kPVRTCConstants[] = {{"COMPRESSED_RGB_PVRTC_4BPPV1_IMG", 0x8C00},
                             {"COMPRESSED_RGB_PVRTC_2BPPV1_IMG", 0x8C01},
                             {"COMPRESSED_RGBA_PVRTC_4BPPV1_IMG", 0x8C02},
                             {"COMPRESSED_RGBA_PVRTC_2BPPV1_IMG", 0x8C03},
                             {nullptr, 0}};
// Two runs of 14 block sizes in the same order: the linear formats from 0x93B0 and the sRGB ones
// from 0x93D0. An sRGB value is thus its linear one plus 0x20, as 8x8 goes from 0x93B7 to 0x93D7.
// Each block takes 16 bytes whatever its size, so an 8x8 block costs 2 bits per pixel and a 4x4
// block costs 8.
const C kASTCConstants[] = {{"COMPRESSED_RGBA_ASTC_4x4_KHR", 0x93B0},
                            {"COMPRESSED_RGBA_ASTC_5x4_KHR", 0x93B1},
                            {"COMPRESSED_RGBA_ASTC_5x5_KHR", 0x93B2},
                            {"COMPRESSED_RGBA_ASTC_6x5_KHR", 0x93B3},
                            {"COMPRESSED_RGBA_ASTC_6x6_KHR", 0x93B4},
                            {"COMPRESSED_RGBA_ASTC_8x5_KHR", 0x93B5},
                            {"COMPRESSED_RGBA_ASTC_8x6_KHR", 0x93B6},
                            {"COMPRESSED_RGBA_ASTC_8x8_KHR", 0x93B7},
                            {"COMPRESSED_RGBA_ASTC_10x5_KHR", 0x93B8},
                            {"COMPRESSED_RGBA_ASTC_10x6_KHR", 0x93B9},
                            {"COMPRESSED_RGBA_ASTC_10x8_KHR", 0x93BA},
                            {"COMPRESSED_RGBA_ASTC_10x10_KHR", 0x93BB},
                            {"COMPRESSED_RGBA_ASTC_12x10_KHR", 0x93BC},
                            {"COMPRESSED_RGBA_ASTC_12x12_KHR", 0x93BD},
                            {"COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR", 0x93D0},
                            {"COMPRESSED_SRGB8_ALPHA8_ASTC_5x4_KHR", 0x93D1},
                            {"COMPRESSED_SRGB8_ALPHA8_ASTC_5x5_KHR", 0x93D2},
                            {"COMPRESSED_SRGB8_ALPHA8_ASTC_6x5_KHR", 0x93D3},
                            {"COMPRESSED_SRGB8_ALPHA8_ASTC_6x6_KHR", 0x93D4},
                            {"COMPRESSED_SRGB8_ALPHA8_ASTC_8x5_KHR", 0x93D5},
                            {"COMPRESSED_SRGB8_ALPHA8_ASTC_8x6_KHR", 0x93D6},
                            {"COMPRESSED_SRGB8_ALPHA8_ASTC_8x8_KHR", 0x93D7},
                            {"COMPRESSED_SRGB8_ALPHA8_ASTC_10x5_KHR", 0x93D8},
                            {"COMPRESSED_SRGB8_ALPHA8_ASTC_10x6_KHR", 0x93D9},
                            {"COMPRESSED_SRGB8_ALPHA8_ASTC_10x8_KHR", 0x93DA},
                            {"COMPRESSED_SRGB8_ALPHA8_ASTC_10x10_KHR", 0x93DB},
                            {"COMPRESSED_SRGB8_ALPHA8_ASTC_12x10_KHR", 0x93DC},
                            {"COMPRESSED_SRGB8_ALPHA8_ASTC_12x12_KHR", 0x93DD},
                            {nullptr, 0}};
// The ETC2 and EAC formats that GL ES 3.0 has in its core, which is why the row names ES3 and no
// GL extension. The ten values follow each other from 0x9270 to 0x9279. R11, RGB8 and punchthrough
// formats take 8 bytes per 4x4 block; RG11 and the RGBA8 and SRGB8_ALPHA8 ones take 16.
const C kETCConstants[] = {{"COMPRESSED_R11_EAC", 0x9270},
                           {"COMPRESSED_SIGNED_R11_EAC", 0x9271},
                           {"COMPRESSED_RG11_EAC", 0x9272},
                           {"COMPRESSED_SIGNED_RG11_EAC", 0x9273},
                           {"COMPRESSED_RGB8_ETC2", 0x9274},
                           {"COMPRESSED_SRGB8_ETC2", 0x9275},
                           {"COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2", 0x9276},
                           {"COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2", 0x9277},
                           {"COMPRESSED_RGBA8_ETC2_EAC", 0x9278},
                           {"COMPRESSED_SRGB8_ALPHA8_ETC2_EAC", 0x9279},
                           {nullptr, 0}};
// The linear S3TC formats; the sRGB ones form an extension of their own below, since a GL can have
// one without the other. Both DXT1 formats take 8 bytes per 4x4 block, DXT3 and DXT5 take 16.
const C kS3TCConstants[] = {{"COMPRESSED_RGB_S3TC_DXT1_EXT", 0x83F0},
                            {"COMPRESSED_RGBA_S3TC_DXT1_EXT", 0x83F1},
                            {"COMPRESSED_RGBA_S3TC_DXT3_EXT", 0x83F2},
                            {"COMPRESSED_RGBA_S3TC_DXT5_EXT", 0x83F3},
                            {nullptr, 0}};
// In the same order as the linear list, so entry by entry the two describe the same block layout:
// 0x83F3 and 0x8C4F are both DXT5. Only the decoding of the colours differs; alpha stays linear.
const C kS3TCsRGBConstants[] = {{"COMPRESSED_SRGB_S3TC_DXT1_EXT", 0x8C4C},
                                {"COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT", 0x8C4D},
                                {"COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT", 0x8C4E},
                                {"COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT", 0x8C4F},
                                {nullptr, 0}};
// One and two channel formats, each unsigned and then signed. RGTC1 takes 8 bytes per 4x4 block,
// RGTC2 16, as it stores a second channel block.
const C kRGTCConstants[] = {{"COMPRESSED_RED_RGTC1_EXT", 0x8DBB},
                            {"COMPRESSED_SIGNED_RED_RGTC1_EXT", 0x8DBC},
                            {"COMPRESSED_RED_GREEN_RGTC2_EXT", 0x8DBD},
                            {"COMPRESSED_SIGNED_RED_GREEN_RGTC2_EXT", 0x8DBE},
                            {nullptr, 0}};
// All four take 16 bytes per 4x4 block. The signed float format comes before the unsigned one, the
// reverse of the order in the RGTC list.
const C kBPTCConstants[] = {{"COMPRESSED_RGBA_BPTC_UNORM_EXT", 0x8E8C},
                            {"COMPRESSED_SRGB_ALPHA_BPTC_UNORM_EXT", 0x8E8D},
                            {"COMPRESSED_RGB_BPTC_SIGNED_FLOAT_EXT", 0x8E8E},
                            {"COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT_EXT", 0x8E8F},
                            {nullptr, 0}};
// Not the value of HALF_FLOAT in WebGL 2, which is 0x140B. The two cannot stand in for each other,
// and the row accordingly has bit 1 without the core flag its neighbours carry.
const C kHalfFloatConstants[] = {{"HALF_FLOAT_OES", 0x8D61}, {nullptr, 0}};
// The first two are renderbuffer formats. The other two serve getFramebufferAttachmentParameter:
// one is the name to ask for, the other an answer it can give for a fixed point attachment.
const C kColorBufferHalfFloatConstants[] = {{"RGBA16F_EXT", 0x881A},
                                            {"RGB16F_EXT", 0x881B},
                                            {"FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE_EXT", 0x8211},
                                            {"UNSIGNED_NORMALIZED_EXT", 0x8C17},
                                            {nullptr, 0}};
// Repeats the last two names of the half-float list with the same values. Each extension has a
// prototype of its own, so the entries do not collide and both lists need them.
const C kColorBufferFloatConstants[] = {{"RGBA32F_EXT", 0x8814},
                                        {"FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE_EXT", 0x8211},
                                        {"UNSIGNED_NORMALIZED_EXT", 0x8C17},
                                        {nullptr, 0}};
// The jump from 0x8C40 to 0x8C42 is intended: 0x8C41 is SRGB8, a sized format this extension does
// not define. SRGB_EXT and SRGB_ALPHA_EXT are for textures, SRGB8_ALPHA8_EXT for renderbuffers.
const C kSRGBConstants[] = {{"SRGB_EXT", 0x8C40},
                            {"SRGB_ALPHA_EXT", 0x8C42},
                            {"SRGB8_ALPHA8_EXT", 0x8C43},
                            {"FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING_EXT", 0x8210},
                            {nullptr, 0}};
// The pixel type that packs 24 bits of depth and 8 of stencil into one 32 bit value. That is why
// the row names the packed depth-stencil GL extension next to the depth texture one.
const C kDepthTextureConstants[] = {{"UNSIGNED_INT_24_8_WEBGL", 0x84FA}, {nullptr, 0}};
// Both groups count up by index: attachment i is 0x8CE0 + i and draw buffer i is 0x8825 + i, so
// number 15 gives 0x8CEF and 0x8834. All 16 names are defined whatever the GL supports; script
// finds the usable number by reading the two MAX_ limits at the end.
const C kDrawBuffersConstants[] = {{"COLOR_ATTACHMENT0_WEBGL", 0x8CE0},
                                   {"COLOR_ATTACHMENT1_WEBGL", 0x8CE1},
                                   {"COLOR_ATTACHMENT2_WEBGL", 0x8CE2},
                                   {"COLOR_ATTACHMENT3_WEBGL", 0x8CE3},
                                   {"COLOR_ATTACHMENT4_WEBGL", 0x8CE4},
                                   {"COLOR_ATTACHMENT5_WEBGL", 0x8CE5},
                                   {"COLOR_ATTACHMENT6_WEBGL", 0x8CE6},
                                   {"COLOR_ATTACHMENT7_WEBGL", 0x8CE7},
                                   {"COLOR_ATTACHMENT8_WEBGL", 0x8CE8},
                                   {"COLOR_ATTACHMENT9_WEBGL", 0x8CE9},
                                   {"COLOR_ATTACHMENT10_WEBGL", 0x8CEA},
                                   {"COLOR_ATTACHMENT11_WEBGL", 0x8CEB},
                                   {"COLOR_ATTACHMENT12_WEBGL", 0x8CEC},
                                   {"COLOR_ATTACHMENT13_WEBGL", 0x8CED},
                                   {"COLOR_ATTACHMENT14_WEBGL", 0x8CEE},
                                   {"COLOR_ATTACHMENT15_WEBGL", 0x8CEF},
                                   {"DRAW_BUFFER0_WEBGL", 0x8825},
                                   {"DRAW_BUFFER1_WEBGL", 0x8826},
                                   {"DRAW_BUFFER2_WEBGL", 0x8827},
                                   {"DRAW_BUFFER3_WEBGL", 0x8828},
                                   {"DRAW_BUFFER4_WEBGL", 0x8829},
                                   {"DRAW_BUFFER5_WEBGL", 0x882A},
                                   {"DRAW_BUFFER6_WEBGL", 0x882B},
                                   {"DRAW_BUFFER7_WEBGL", 0x882C},
                                   {"DRAW_BUFFER8_WEBGL", 0x882D},
                                   {"DRAW_BUFFER9_WEBGL", 0x882E},
                                   {"DRAW_BUFFER10_WEBGL", 0x882F},
                                   {"DRAW_BUFFER11_WEBGL", 0x8830},
                                   {"DRAW_BUFFER12_WEBGL", 0x8831},
                                   {"DRAW_BUFFER13_WEBGL", 0x8832},
                                   {"DRAW_BUFFER14_WEBGL", 0x8833},
                                   {"DRAW_BUFFER15_WEBGL", 0x8834},
                                   {"MAX_COLOR_ATTACHMENTS_WEBGL", 0x8CDF},
                                   {"MAX_DRAW_BUFFERS_WEBGL", 0x8824},
                                   {nullptr, 0}};
// Names for getParameter, which answers them with strings. Without the extension, script has only
// VENDOR and RENDERER to ask for.
const C kDebugRendererConstants[] = {
    {"UNMASKED_VENDOR_WEBGL", 0x9245}, {"UNMASKED_RENDERER_WEBGL", 0x9246}, {nullptr, 0}};

// WebGL 2 has these in its core: the WebGL 2 context does what they add
// without being asked and does not offer them.
constexpr unsigned kCoreIn2 = WebGLExtensionRow::kCoreInWebGL2;

// In the order getSupportedExtensions lists them (by name, as browsers do).
const WebGLExtensionRow kRows[] = {
    {E::kInstancedArrays, "ANGLE_instanced_arrays", "ANGLEInstancedArrays", "ES3", nullptr, 1 | kCoreIn2,
     kInstancedConstants},
    {E::kBlendMinmax, "EXT_blend_minmax", "EXTBlendMinMax", "GL_EXT_blend_minmax", nullptr, 1 | kCoreIn2,
     kBlendMinmaxConstants},
    // WebGL 2's float formats colour-renderable, those of 16 bits by the
    // half-float one as well; GL ES 3.2 renders into all of them.
    {E::kEXTColorBufferFloat, "EXT_color_buffer_float", "EXTColorBufferFloat",
     "ES3 GL_EXT_color_buffer_float", nullptr, 2, kNoConstants},
    {E::kColorBufferHalfFloat, "EXT_color_buffer_half_float", "EXTColorBufferHalfFloat",
     "GL_OES_texture_half_float GL_EXT_color_buffer_half_float", nullptr, 1 | 2,
     kColorBufferHalfFloatConstants},
    {E::kFloatBlend, "EXT_float_blend", "EXTFloatBlend",
     "GL_OES_texture_float GL_EXT_color_buffer_float GL_EXT_float_blend", nullptr, 1 | 2, kNoConstants},
    {E::kFragDepth, "EXT_frag_depth", "EXTFragDepth", "GL_EXT_frag_depth", "GL_EXT_frag_depth", 1 | kCoreIn2,
     kFragDepthConstants},
    // GL ES 3 samples SRGB8 and SRGB8_ALPHA8 and renders into the latter.
    {E::kSRGB, "EXT_sRGB", "EXTsRGB", "ES3", nullptr, 1 | kCoreIn2, kSRGBConstants},
    // A GL that does not take the directive in GLSL ES 1.00 shaders (Mesa's
    // GL ES has the functions in GLSL ES 3.00 only) is given the programs
    // using it in GLSL ES 3.00.
    {E::kShaderTextureLod, "EXT_shader_texture_lod", "EXTShaderTextureLod", "ES3",
     "GL_EXT_shader_texture_lod", 1 | kCoreIn2, kNoConstants},
    // Block formats the GL decodes itself (Mesa's llvmpipe has both).
    {E::kCompressedBPTC, "EXT_texture_compression_bptc", "EXTTextureCompressionBPTC",
     "GL_EXT_texture_compression_bptc", nullptr, 1 | 2, kBPTCConstants},
    {E::kCompressedRGTC, "EXT_texture_compression_rgtc", "EXTTextureCompressionRGTC",
     "GL_EXT_texture_compression_rgtc", nullptr, 1 | 2, kRGTCConstants},
    {E::kTextureFilterAnisotropic, "EXT_texture_filter_anisotropic", "EXTTextureFilterAnisotropic",
     "GL_EXT_texture_filter_anisotropic", nullptr, 1 | 2, kAnisotropicConstants},
    {E::kElementIndexUint, "OES_element_index_uint", "OESElementIndexUint", "GL_OES_element_index_uint",
     nullptr, 1 | kCoreIn2, kNoConstants},
    {E::kFboRenderMipmap, "OES_fbo_render_mipmap", "OESFboRenderMipmap", "GL_OES_fbo_render_mipmap", nullptr,
     1 | kCoreIn2, kNoConstants},
    {E::kStandardDerivatives, "OES_standard_derivatives", "OES_standard_derivatives",
     "GL_OES_standard_derivatives", "GL_OES_standard_derivatives", 1 | kCoreIn2, kDerivativesConstants},
    {E::kTextureFloat, "OES_texture_float", "OES_texture_float", "GL_OES_texture_float", nullptr,
     1 | kCoreIn2, kNoConstants},
    {E::kTextureFloatLinear, "OES_texture_float_linear", "OESTextureFloatLinear",
     "GL_OES_texture_float GL_OES_texture_float_linear", nullptr, 1 | 2, kNoConstants},
    {E::kTextureHalfFloat, "OES_texture_half_float", "OESTextureHalfFloat", "GL_OES_texture_half_float",
     nullptr, 1, kHalfFloatConstants},
    {E::kTextureHalfFloatLinear, "OES_texture_half_float_linear", "OESTextureHalfFloatLinear",
     "GL_OES_texture_half_float GL_OES_texture_half_float_linear", nullptr, 1 | kCoreIn2, kNoConstants},
    {E::kVertexArrayObject, "OES_vertex_array_object", "OESVertexArrayObject",
     "ES3 GL_OES_vertex_array_object", nullptr, 1 | kCoreIn2, kVertexArrayConstants},
    {E::kColorBufferFloat, "WEBGL_color_buffer_float", "WebGLColorBufferFloat",
     "ES3 GL_OES_texture_float GL_EXT_color_buffer_float", nullptr, 1, kColorBufferFloatConstants},
    {E::kCompressedASTC, "WEBGL_compressed_texture_astc", "WebGLCompressedTextureASTC",
     "GL_KHR_texture_compression_astc_ldr", nullptr, 1 | 2, kASTCConstants},
    {E::kCompressedETC, "WEBGL_compressed_texture_etc", "WebGLCompressedTextureETC", "ES3", nullptr, 1 | 2,
     kETCConstants},
    {E::kCompressedETC1, "WEBGL_compressed_texture_etc1", "WebGLCompressedTextureETC1",
     "GL_OES_compressed_ETC1_RGB8_texture", nullptr, 1, kETC1Constants},
    {E::kCompressedPVRTC, "WEBGL_compressed_texture_pvrtc", "WebGLCompressedTexturePVRTC",
     "GL_IMG_texture_compression_pvrtc", nullptr, 1, kPVRTCConstants},
    {E::kCompressedS3TC, "WEBGL_compressed_texture_s3tc", "WebGLCompressedTextureS3TC",
     "GL_EXT_texture_compression_s3tc", nullptr, 1 | 2, kS3TCConstants},
    {E::kCompressedS3TCsRGB, "WEBGL_compressed_texture_s3tc_srgb", "WebGLCompressedTextureS3TCsRGB",
     "GL_EXT_texture_compression_s3tc_srgb", nullptr, 1 | 2, kS3TCsRGBConstants},
    {E::kDebugRendererInfo, "WEBGL_debug_renderer_info", "WebGLDebugRendererInfo", "", nullptr, 1 | 2,
     kDebugRendererConstants},
    {E::kDebugShaders, "WEBGL_debug_shaders", "WebGLDebugShaders", "", nullptr, 1 | 2, kNoConstants},
    {E::kDepthTexture, "WEBGL_depth_texture", "WebGLDepthTexture",
     "GL_OES_depth_texture GL_OES_packed_depth_stencil", nullptr, 1 | kCoreIn2, kDepthTextureConstants},
    // GL ES 3's draw buffers; the GL's EXT_draw_buffers takes the directive.
    {E::kDrawBuffers, "WEBGL_draw_buffers", "WebGLDrawBuffers", "ES3 GL_EXT_draw_buffers",
     "GL_EXT_draw_buffers", 1 | kCoreIn2, kDrawBuffersConstants},
    {E::kLoseContext, "WEBGL_lose_context", "WebGLLoseContext", "", nullptr, 1 | 2, kNoConstants},
    // The draws one after another; gl_DrawID is a uniform the engine sets
    // (the GL has no GL_ANGLE_multi_draw).
    {E::kMultiDraw, "WEBGL_multi_draw", "WebGLMultiDraw", "ES3", "GL_ANGLE_multi_draw", 1 | 2, kNoConstants},
    {E::kNone, nullptr, nullptr, nullptr, nullptr, 0, kNoConstants},

};

} // namespace

// Gives the first row of the static table, which callers walk up to the row with a null name. The
// terminator's script class and GL names are null as well, so a loop must test the name before it
// uses any other field. The walking order is also the order in which extensions are listed to
// script.
const WebGLExtensionRow* webglExtensionRows() {
    return kRows;
}

// Scans the table from the start, which is enough for a few dozen rows. For E::kSRGB it passes six
// rows and returns the seventh, EXT_sRGB. The pointer goes into the static table, so it stays
// valid and must not be freed.
const WebGLExtensionRow* webglExtensionRow(int id) {
    // Stops before the terminator is compared, so looking up kNone does not return a row full of
    // null names.
    for (const WebGLExtensionRow* row = kRows; row->name; ++row)
        if (row->id == id)
            return row;
    // Callers have to expect null for an id that no row carries.
    return nullptr;
}

// Looks the row up by id on each call instead of keeping the string in the object. The result is
// the WebGL name that script passes to getExtension, not the script class name:
// OES_element_index_uint rather than OESElementIndexUint.
const char* WebGLExtensionObject::name() const {
    const WebGLExtensionRow* row = webglExtensionRow(id_);
    // A missing row gives null here, which getExtensionName hands to script as a JavaScript null.
    // Otherwise the string belongs to the table and outlives the object.
    return row ? row->name : nullptr;
}

} // namespace nimbo

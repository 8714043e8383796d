#pragma once
// SVG pictures, rendered with librsvg at the size a browser gives an image
// element's natural size. Only the document itself is read: no base address
// is given to the renderer, so it loads no file or address an SVG names
// (only data: URLs inside it). Every function is thread-safe.
#include <cstddef>
#include <cstdint>
#include <string>

namespace nimbo::svgimage {

// True when the bytes are XML text whose root element is an svg one: after
// a byte order mark, white space, the XML declaration, processing
// instructions, comments and a document type declaration, the first tag is
// <svg or <prefix:svg. Nothing is parsed beyond that.
bool isSvg(const std::uint8_t* bytes, std::size_t length);

// The natural size: the root's width and height (absolute lengths in CSS
// pixels; a percentage counts as not given), the missing one from the
// viewBox's aspect ratio, else from the default object size 300 x 150 (the
// aspect ratio fitted into it when only that is known); rounded to whole
// pixels. False, with the reason, when the document does not parse, its
// root is no SVG element, or the size is not between 1 and the largest
// picture the renderer makes.
bool info(const std::uint8_t* bytes, std::size_t length, int* width, int* height, std::string& reason);

// RGBA (colours not premultiplied) of the natural size, rows top first, in
// a malloc'ed block of width x height x 4 bytes; null when info fails or
// the rendering does.
std::uint8_t* load(const std::uint8_t* bytes, std::size_t length, int* width, int* height);
// The same at width x height: the picture fitted to that viewport as its
// viewBox and preserveAspectRatio say.
std::uint8_t* render(const std::uint8_t* bytes, std::size_t length, int width, int height);

} // namespace nimbo::svgimage

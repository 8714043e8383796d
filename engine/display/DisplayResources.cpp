/*
 * Manages the lifetime and contents of bitmap data entries and filter records. Both keep lists of
 * the nodes that use them, and both cut their outside links on destruction: an entry blanks its
 * counted reference, a record tells each node to forget it. For filters, the uniform names fix how
 * many ranges exist, the packed data then fills those ranges, and single uniforms can be
 * overwritten in place afterwards, so the calls must come in that order.
 */
#include "engine/display/DisplayResources.h"

#include <algorithm>
#include <cmath>

#include "engine/display/DisplayList.h"
#include "engine/display/DisplayNode.h"
#include "engine/graphics/webgl/WebGLObjects.h"
#include "engine/runtime/base/Logger.h"

namespace nimbo {

// May delete the object, so a caller must not touch the reference after giving up its count.
void BitmapDataRef::release() {
    if (--count <= 0)
        delete this;
}

// --- bitmap data -----------------------------------------------------------------------------------

BitmapDataEntry::BitmapDataEntry() : ref(new BitmapDataRef{this, 1}) {}

BitmapDataEntry::~BitmapDataEntry() {
    if (texture)
        texture->decRef();
    delete compressed;
    // The link is cleared before the entry's own count is dropped, because release may free the
    // reference. Holders that remain then read a null entry.
    ref->entry = nullptr;
    ref->release();
}

void BitmapDataEntry::setSource(std::int32_t type, std::int32_t value) {
    if (type == -1) {
        sourceType = SOURCE_NONE;
        sourceId = -1;
    } else if (type == 3) {
        // Only the alpha source changes here; the main source stays. Likewise, clearing with -1
        // leaves the alpha source in place.
        alphaSourceId = value;
    } else {
        sourceType = type;
        sourceId = value;
    }
}

void BitmapDataEntry::addUser(std::int32_t nodeId) {
    if (std::find(users.begin(), users.end(), nodeId) == users.end())
        users.push_back(nodeId);
}

void BitmapDataEntry::removeUser(std::int32_t nodeId) {
    users.erase(std::remove(users.begin(), users.end(), nodeId), users.end());
}

// --- filters ------------------------------------------------------------------------------------------

FilterRecord::FilterRecord() {
    id = DisplayList::filters().add(this);
}

FilterRecord::~FilterRecord() {
    std::vector<DisplayNode*> nodes;
    // The list is moved to a local first, so changes to users made during the forgetFilter calls
    // cannot disturb this loop.
    nodes.swap(users);
    for (DisplayNode* n : nodes)
        n->forgetFilter(this);
    DisplayList::filters().remove(id);
}

void FilterRecord::removeUser(DisplayNode* node) {
    auto it = std::find(users.begin(), users.end(), node);
    // Removes one occurrence only, since a node that lists the filter twice is stored twice.
    if (it != users.end())
        users.erase(it);
}

void FilterRecord::setSources(const std::string& vertex, const std::string& fragment,
                              const std::string& nameText) {
    vertexSource = vertex;
    fragmentSource = fragment;
    setUniformNames(nameText);
}

// Each name is closed by a space: "uA uB " gives uA index 0 and uB index 1. New ranges start empty
// and get their positions from the next setUniformData call. Empty text keeps the earlier names.
void FilterRecord::setUniformNames(const std::string& text) {
    if (text.empty())
        return;
    if (!ranges.empty()) {
        ranges.clear();
        names.clear();
    }
    std::size_t start = 0;
    std::int32_t index = 0;
    for (std::size_t space = text.find(' '); space != std::string::npos; space = text.find(' ', start)) {
        names[text.substr(start, space - start)] = index++;
        ranges.push_back(Range{});
        start = space + 1;
    }
}

bool FilterRecord::setUniformData(const double* values, std::size_t count) {
    if (!hasUniformData) {
        uniformData.assign(count, 0.0);
        hasUniformData = true;
    } else if (count != uniformData.size()) {
        Logger::log(LOG_ERROR, "%s", "filter uniform data length error !");
        return false;
    }
    std::copy(values, values + count, uniformData.begin());
    // Each group is a count followed by that many values. Counts that are
    // negative, not numbers or run past the data end the ranges there: the
    // uniforms without a complete group keep an empty range.
    std::size_t at = 0;
    for (Range& r : ranges) {
        r = Range{};
        if (at >= count)
            continue;
        double n = uniformData[at];
        // The negated comparison also catches NaN. With two names and data {2, 5, 6, 1, 9}, the
        // first range becomes start 1, count 2 and the second start 4, count 1. Moving to the end
        // on a bad count leaves all later ranges empty.
        if (!(n >= 0) || n > static_cast<double>(count - at - 1)) {
            at = count;
            continue;
        }
        r.start = static_cast<std::int32_t>(at + 1);
        r.count = static_cast<std::int32_t>(n);
        at += 1 + static_cast<std::size_t>(r.count);
    }
    return true;
}

bool FilterRecord::setUniformValues(std::int32_t index, const double* values, std::size_t n) {
    if (index < 0 || static_cast<std::size_t>(index) >= ranges.size())
        return false;
    const Range& r = ranges[static_cast<std::size_t>(index)];
    // The size must match the group exactly, because values are overwritten in place and a
    // different length would run into the next group's count.
    if (static_cast<std::size_t>(r.count) != n || n == 0)
        return false;
    if (static_cast<std::size_t>(r.start) + n > uniformData.size())
        return false;
    std::copy(values, values + n, uniformData.begin() + r.start);
    return true;
}

void FilterRecord::setPadding(float top, float bottom, float left, float right) {
    paddingTop = top;
    paddingBottom = bottom;
    paddingLeft = left;
    paddingRight = right;
    hasPadding = top != 0 || bottom != 0 || left != 0 || right != 0;
}

} // namespace nimbo

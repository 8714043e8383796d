/*
 * Connects script objects to the nodes, bitmap data, filters and render buffers of the display
 * list. A script constructor makes a native object and wraps it in the matching class from
 * DisplayClasses, and the getters then read the resource's id through that object. Each native
 * object and its resource point at each other, so a destructor cuts the resource's back pointer
 * before it hands the resource to the current list's release queue. With no current list, nodes,
 * filters and render buffers are destroyed at once. installDisplayClasses must have run before an
 * object is wrapped, because wrapping reads the class slots.
 */
#include "engine/display/NodeHandle.h"

#include "engine/display/DisplayList.h"
#include "engine/display/DisplayResources.h"
#include "engine/display/GraphicsNode.h"
#include "engine/display/NodeTypes.h"
#include "engine/display/ParticleNode.h"
#include "engine/display/RenderBuffer.h"
#include "engine/display/TextNode.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/ScriptEngine.h"

namespace nimbo {

namespace {

// One class slot per script class, shared by the whole process. The slots start null and are
// passed by reference to JSUtil::installClass; the constructors and each createJSObject read them
// afterwards.
struct DisplayClasses {
    static inline JSClassRef node = nullptr;
    static inline JSClassRef bitmapData = nullptr;
    static inline JSClassRef filter = nullptr;
    static inline JSClassRef renderBuffer = nullptr;
};

// Works by id rather than by pointer, so the queue needs no pointer to the handle that is going
// away.
void queueOrDestroyNode(std::int32_t id) {
    if (DisplayList* list = DisplayList::current())
        list->releaseLists().queueNode(id);
    else
        DisplayList::destroyNode(id, nullptr);
}

} // namespace

// --- nodes
// ----------------------------------------------------------------------------------------------------

DisplayNode* NodeFactory::createNode(std::int32_t type) {
    switch (type) {
    case 0:
        return new ContainerNode();
    case 1:
        return new BitmapNode();
    case 8:
        return new GraphicsNode();
    case 9:
        return new ContainerGraphicsNode();
    case 11:
        return new QuadBatchNode();
    case 12:
        return new MeshNode();
    case 13: {
        // The stage is a plain container that counts as on stage from birth, without a call to
        // onAddedToStage. It also becomes the current list's root, so making a second one replaces
        // the first as root.
        auto* stage = new ContainerNode();
        stage->onStage = true;
        if (DisplayList* list = DisplayList::current())
            list->root = stage;
        return stage;
    }
    case 14:
        return new MeasuredContainerNode();
    case 10:
        return new ParticleNode();
    case 7:
        return new TextNode();
    default:
        Logger::log(LOG_ERROR, "create unknown type(%d) node", type);
        return nullptr;
    }
}

// A type the factory refuses leaves node null. The handle is still a valid script object, but its
// nativeId reads -1 and its destructor has nothing to release.
NodeHandle::NodeHandle(std::int32_t type) : nodeType(type), node(NodeFactory::createNode(type)) {
    if (node)
        node->handle = this;
}

NodeHandle::~NodeHandle() {
    if (node) {
        // The node can outlive this handle while it waits in the queue, so its back pointer must
        // go first; otherwise it would point at a deleted handle.
        node->handle = nullptr;
        queueOrDestroyNode(node->id);
        node = nullptr;
    }
}

void NodeHandle::createJSObject(JSContextRef ctx) {
    makeJSObject(ctx, DisplayClasses::node, this);
}

std::int32_t NodeHandle::getNodeId() const {
    return node ? node->id : -1;
}

// --- bitmap data
// --------------------------------------------------------------------------------------------------

NativeBitmapData::NativeBitmapData() {
    // Without a display list ref stays null, and the other methods accept that: entry() gives
    // null, nativeId() gives -1 and the destructor returns early.
    if (DisplayList* list = DisplayList::current()) {
        ref = list->createBitmapData();
        ref->entry->owner = this;
    }
}

NativeBitmapData::~NativeBitmapData() {
    if (!ref)
        return;
    // The entry can be gone while the counted ref is still held here. Then there is nothing to
    // queue and only the reference is given back.
    if (ref->entry) {
        ref->entry->owner = nullptr;
        // Queued before the release below, so this object's own reference still keeps ref alive
        // during the call.
        if (DisplayList* list = DisplayList::current())
            list->releaseLists().queueBitmapData(ref);
    }
    ref->release();
}

void NativeBitmapData::createJSObject(JSContextRef ctx) {
    makeJSObject(ctx, DisplayClasses::bitmapData, this);
}

// Null in two cases: no ref was ever made, or the ref has outlived its entry. Callers need only
// the one check.
BitmapDataEntry* NativeBitmapData::entry() const {
    return ref ? ref->entry : nullptr;
}

std::int32_t NativeBitmapData::nativeId() const {
    return entry() ? entry()->id : -1;
}

// Copies the bytes into a new block owned by the entry, so the script may reuse or drop its buffer
// afterwards. Without an entry the call does nothing.
void NativeBitmapData::addCompressedTextureData(const void* bytes, std::size_t length, std::int32_t width,
                                                std::int32_t height, std::int32_t level,
                                                std::int32_t internalFormat) {
    BitmapDataEntry* e = entry();
    if (!e)
        return;
    auto* data = new CompressedTextureData();
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    data->bytes.assign(b, b + length);
    data->width = width;
    data->height = height;
    data->level = level;
    data->internalFormat = internalFormat;
    // An entry holds one compressed block at a time, so a later call replaces the earlier one.
    // Deleting null on the first call is harmless.
    delete e->compressed;
    e->compressed = data;
    // Marks the compressed block as the entry's source and clears the id of whatever source it had
    // before.
    e->sourceType = BitmapDataEntry::SOURCE_COMPRESSED;
    e->sourceId = 0;
}

// --- filters
// ------------------------------------------------------------------------------------------------------------

NativeFilter::NativeFilter() : record(new FilterRecord()) {
    // The back pointer lets the record reach this object; the destructor clears it again, since
    // the record may stay queued after this object is gone.
    record->owner = this;
}

NativeFilter::~NativeFilter() {
    if (!record)
        return;
    record->owner = nullptr;
    // The id is read while the record pointer is still at hand, because both release paths below
    // take only the id.
    std::int32_t id = record->id;
    record = nullptr;
    if (DisplayList* list = DisplayList::current())
        list->releaseLists().queueFilter(id);
    else
        DisplayList::destroyFilter(id);
}

void NativeFilter::createJSObject(JSContextRef ctx) {
    makeJSObject(ctx, DisplayClasses::filter, this);
}

std::int32_t NativeFilter::nativeId() const {
    return record ? record->id : -1;
}

// --- render buffers
// --------------------------------------------------------------------------------------------------

NativeRenderBuffer::NativeRenderBuffer() : buffer(new RenderBuffer()) {
    buffer->owner = this;
}

NativeRenderBuffer::~NativeRenderBuffer() {
    if (!buffer)
        return;
    // Same order as for filters: cut the back pointer, save the id, drop the pointer, then queue
    // or destroy by id.
    buffer->owner = nullptr;
    std::int32_t id = buffer->id;
    buffer = nullptr;
    if (DisplayList* list = DisplayList::current())
        list->releaseLists().queueRenderBuffer(id);
    else
        DisplayList::destroyRenderBuffer(id);
}

void NativeRenderBuffer::createJSObject(JSContextRef ctx) {
    makeJSObject(ctx, DisplayClasses::renderBuffer, this);
}

std::int32_t NativeRenderBuffer::nativeId() const {
    return buffer ? buffer->id : -1;
}

// --- script classes
// ----------------------------------------------------------------------------------------------------

namespace {

constexpr JSPropertyAttributes kReadOnly = kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete;

// Builds a script Error from the text and stores it in the exception slot, if the caller gave one.
// It returns null so that property and method callbacks can return its result directly;
// constructors return their own null because their result type differs.
JSValueRef throwError(JSContextRef ctx, JSValueRef* exception, const char* text) {
    if (exception) {
        JSValueRef message = JSUtil::makeString(ctx, text).value;
        *exception = JSObjectMakeError(ctx, 1, &message, nullptr);
    }
    return nullptr;
}

// Shared getter for the classes that have a nativeId() method. An object with no native part reads
// as undefined, while one whose resource is gone reads as -1. Nodes need the separate getter below
// because their method has another name.
template <class T> JSValueRef nativeIdOf(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    T* self = JSUtil::native<T>(object);
    if (!self)
        return JSValueMakeUndefined(ctx);
    return JSUtil::makeNumber(ctx, self->nativeId());
}

JSValueRef nodeNativeId(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    NodeHandle* self = JSUtil::native<NodeHandle>(object);
    if (!self)
        return JSValueMakeUndefined(ctx);
    return JSUtil::makeNumber(ctx, self->getNodeId());
}

// Runs without a check for a display list: the node factory works without one, and a stage made
// that way is simply not set as a root.
JSObjectRef constructNode(JSContextRef ctx, JSObjectRef, size_t count, const JSValueRef args[], JSValueRef*) {
    return JSUtil::wrapNew(ctx, DisplayClasses::node,
                           new NodeHandle(JSUtil::toInt(ctx, JSUtil::arg(0, count, args))));
}

JSObjectRef constructBitmapData(JSContextRef ctx, JSObjectRef, size_t, const JSValueRef[],
                                JSValueRef* exception) {
    // Refused here because the NativeBitmapData constructor gets its ref from the display list;
    // without one the script would receive an object that never has an entry.
    if (!DisplayList::current()) {
        throwError(ctx, exception, "NativeBitmapData: nrInit has not run");
        return nullptr;
    }
    return JSUtil::wrapNew(ctx, DisplayClasses::bitmapData, new NativeBitmapData());
}

JSObjectRef constructFilter(JSContextRef ctx, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    return JSUtil::wrapNew(ctx, DisplayClasses::filter, new NativeFilter());
}

JSObjectRef constructRenderBuffer(JSContextRef ctx, JSObjectRef, size_t, const JSValueRef[],
                                  JSValueRef* exception) {
    // Checked before anything is allocated, so a refused call leaves no RenderBuffer behind.
    if (!DisplayList::current()) {
        throwError(ctx, exception, "NativeRenderBuffer: nrInit has not run");
        return nullptr;
    }
    return JSUtil::wrapNew(ctx, DisplayClasses::renderBuffer, new NativeRenderBuffer());
}

// Script arguments are the data, width, height, level and internal format, in that order. The data
// may be an ArrayBuffer or any typed array view; a missing or non-object value is ignored and the
// call returns undefined.
JSValueRef addCompressTextureData(JSContextRef ctx, NativeBitmapData* self, size_t count,
                                  const JSValueRef args[]) {
    JSValueRef data = JSUtil::arg(0, count, args);
    if (!data || !JSValueIsObject(ctx, data))
        return JSValueMakeUndefined(ctx);
    // JavaScriptCore's value type is a pointer to const and its object type is not, so the const
    // has to be cast away once the value is known to be an object.
    auto object = const_cast<JSObjectRef>(static_cast<const OpaqueJSValue*>(data));
    JSTypedArrayType type = JSValueGetTypedArrayType(ctx, data, nullptr);
    const std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
    if (type == kJSTypedArrayTypeArrayBuffer) {
        bytes = static_cast<const std::uint8_t*>(JSObjectGetArrayBufferBytesPtr(ctx, object, nullptr));
        length = JSObjectGetArrayBufferByteLength(ctx, object, nullptr);
    } else if (type != kJSTypedArrayTypeNone) {
        bytes = static_cast<const std::uint8_t*>(JSObjectGetTypedArrayBytesPtr(ctx, object, nullptr));
        // JavaScriptCore returns the start of the backing buffer, not of the view, so the view's
        // offset is added. For a view of 32 bytes starting at byte 16, the pointer moves on by 16
        // and the length is 32.
        if (bytes)
            bytes += JSObjectGetTypedArrayByteOffset(ctx, object, nullptr);
        length = JSObjectGetTypedArrayByteLength(ctx, object, nullptr);
    }
    // A length without a pointer would make the copy read from null, so it is refused. An empty
    // buffer passes, since copying zero bytes reads nothing.
    if (!bytes && length)
        return JSValueMakeUndefined(ctx);
    self->addCompressedTextureData(bytes, length, JSUtil::toInt(ctx, JSUtil::arg(1, count, args)),
                                   JSUtil::toInt(ctx, JSUtil::arg(2, count, args)),
                                   JSUtil::toInt(ctx, JSUtil::arg(3, count, args)),
                                   JSUtil::toInt(ctx, JSUtil::arg(4, count, args)));
    return JSValueMakeUndefined(ctx);
}

// A missing or undefined argument is an empty text, not "undefined".
std::string textArg(JSContextRef ctx, size_t i, size_t count, const JSValueRef args[]) {
    JSValueRef v = JSUtil::arg(i, count, args);
    if (!v || JSValueIsUndefined(ctx, v) || JSValueIsNull(ctx, v))
        return std::string();
    return JSUtil::toStdString(ctx, v);
}

// Passes three texts to the record, with an empty text for each one the script left out. It does
// nothing once the record is gone.
JSValueRef setFilterData(JSContextRef ctx, NativeFilter* self, size_t count, const JSValueRef args[]) {
    if (self->record)
        self->record->setSources(textArg(ctx, 0, count, args), textArg(ctx, 1, count, args),
                                 textArg(ctx, 2, count, args));
    return JSValueMakeUndefined(ctx);
}

// JavaScriptCore reads these tables up to a row whose name is null, so each one must keep its
// closing row.
const JSStaticValue kNodeValues[] = {{"nativeId", nodeNativeId, nullptr, kReadOnly},
                                     {nullptr, nullptr, nullptr, 0}};
const JSStaticValue kBitmapValues[] = {{"nativeId", nativeIdOf<NativeBitmapData>, nullptr, kReadOnly},
                                       {nullptr, nullptr, nullptr, 0}};
const JSStaticValue kFilterValues[] = {{"nativeId", nativeIdOf<NativeFilter>, nullptr, kReadOnly},
                                       {nullptr, nullptr, nullptr, 0}};
const JSStaticValue kRenderBufferValues[] = {{"nativeId", nativeIdOf<NativeRenderBuffer>, nullptr, kReadOnly},
                                             {nullptr, nullptr, nullptr, 0}};
// bindMethod takes the function as a template argument, so each table row gets a callback of its
// own that passes the typed native object on to it.
const JSStaticFunction kBitmapFunctions[] = {{"addCompressTextureData",
                                              bindMethod<NativeBitmapData, addCompressTextureData>,
                                              kJSPropertyAttributeNone},
                                             {nullptr, nullptr, 0}};
const JSStaticFunction kFilterFunctions[] = {
    {"setFilterData", bindMethod<NativeFilter, setFilterData>, kJSPropertyAttributeNone},
    {nullptr, nullptr, 0}};

// Gathers the name, tables and constructor of one class into a definition and installs it on
// target. A null functions table means the class has no methods, as for nodes and render buffers.
void install(JSContextRef ctx, JSObjectRef target, JSClassRef& slot, const char* name,
             const JSStaticValue* values, const JSStaticFunction* functions,
             JSObjectCallAsConstructorCallback constructor) {
    ScriptClassDefinition definition;
    definition.name = name;
    definition.values = values;
    definition.functions = functions;
    definition.constructor = constructor;
    JSUtil::installClass(ctx, target, slot, definition);
}

} // namespace

void installDisplayClasses(JSContextRef ctx, JSObjectRef target) {
    install(ctx, target, DisplayClasses::node, "NrNode", kNodeValues, nullptr, constructNode);
    install(ctx, target, DisplayClasses::bitmapData, "NativeBitmapData", kBitmapValues, kBitmapFunctions,
            constructBitmapData);
    install(ctx, target, DisplayClasses::filter, "NativeFilter", kFilterValues, kFilterFunctions,
            constructFilter);
    install(ctx, target, DisplayClasses::renderBuffer, "NativeRenderBuffer", kRenderBufferValues, nullptr,
            constructRenderBuffer);
}

void registerDisplayScriptClasses() {
    ScriptEngine::registerInstaller(ScriptClassSlot::Display, installDisplayClasses);
}

} // namespace nimbo

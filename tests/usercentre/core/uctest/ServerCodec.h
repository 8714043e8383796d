#pragma once
// The server's side of the wire format for the tests: the codec of the
// stand-in user-centre server, under the tests' own names.
#include "tools/usercentre-server/codec/WireCodec.h"

namespace uctest {

using ucserver::decodeRequestBody;
using ucserver::encodeReply;
using ucserver::encodeReplyText;
using ucserver::gunzipBytes;
using ucserver::gzipBytes;
using ucserver::requestScrambledText;
using ucserver::unbase64;

} // namespace uctest

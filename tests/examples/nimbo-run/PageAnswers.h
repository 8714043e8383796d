#pragma once
// What the nimbo-run page tests' servers answer: a body with its type, and
// the smallest picture a page can load.
#include "support/http/CountingServer.h"

#include <string>
#include <utility>

namespace nimboruntest {

// A 1x1 PNG.
inline const std::string
    kPng("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00"
         "\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda"
         "\x63\x64\xf8\xcf\x50\x0f\x00\x03\x86\x01\x80\x5a\x34\x7d\x6b\x00\x00\x00\x00\x49\x45"
         "\x4e\x44\xae\x42\x60\x82",
         70);

// `gated`: held until the server's gate opens.
inline nimbotest::CountingServer::Answer answer(std::string body, std::string type, bool gated = false) {
    nimbotest::CountingServer::Answer a;
    a.body = std::move(body);
    a.type = std::move(type);
    a.gated = gated;
    return a;
}

} // namespace nimboruntest

#pragma once
// The SDK's lines begin "[usercentre] " and their level's name, and go
// through the terminal front like every other part's.
//
// Nothing secret may be logged: no password, token, sid or request body.
#include "platform/foundation/Log.h"

inline constexpr platform::LogTag kDNLogTag{"[usercentre] ", true};

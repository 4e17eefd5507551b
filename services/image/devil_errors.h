#pragma once
// DevIL's reasons for its failures, in its own words, for the image library's units.
#include <string>

// DevIL keeps a stack of error codes; the latest is popped first. The rest are dropped so that
// the next call's reason is its own. "" when no call failed since the last time.
std::string TakeErrorText();

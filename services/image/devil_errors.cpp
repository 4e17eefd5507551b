/*
 * Drains DevIL's error stack and puts the first code popped into words.
 */
#include "services/image/devil_errors.h"

#include <IL/il.h>
#include <IL/ilu.h>

// A code without text gives its number, since an empty result means no error.
std::string TakeErrorText() {
    const ILenum latest = ilGetError();
    for (ILenum older = latest; older != IL_NO_ERROR;) older = ilGetError();
    if (latest == IL_NO_ERROR) return "";
    const char* text = iluErrorString(latest);
    return text != nullptr && *text != '\0' ? text : "the image library's error " + std::to_string(latest);
}

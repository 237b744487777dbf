// File names as callers pass them.
#include <cstring>

#include "zel/zel.h"

extern "C" {

// Turns a network name written with forward slashes ("//host/share/a.dat")
// into its backslash form.  The library's own openers do not call this: on
// POSIX a name that begins with "//" is an ordinary path.
ZEL_API void zel_FixPathSeparators(char *name) {
    if (!name || std::strlen(name) < 3 || name[0] != '/' || name[1] != '/') return;
    for (char *c = name; *c; ++c) {
        if (*c == '/') *c = '\\';
    }
}

}  // extern "C"

// The few POSIX calls the shared tests use that MinGW's C library lacks, given to
// every Windows test program (cmake/Velmora.cmake includes this header first).
#pragma once

#include <direct.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>

// Replaces the trailing XXXXXX of pattern and makes that folder (mode 0700 has no
// meaning here); pattern, or null with errno set.
inline char* mkdtemp(char* pattern) {
    const std::size_t length = std::strlen(pattern);
    if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::memcpy(pattern + length - 6, "XXXXXX", 6);
        if (_mktemp_s(pattern, length + 1) != 0) return nullptr;
        if (_mkdir(pattern) == 0) return pattern;
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

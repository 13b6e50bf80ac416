#pragma once

#include <string>

// data deflated at level 6; windowBits as for zlib's deflateInit2: 15 zlib, -15 raw, 31 gzip.
std::string compressed(const std::string& data, int windowBits);

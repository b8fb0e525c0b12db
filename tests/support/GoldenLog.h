#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Golden command logs: the byte strings a device object must send, one per
// line, written by hand in hexadecimal ("19 04 0F 00 00"). A '#' starts a
// comment. A file holds named sections, each begun by a line "[name]"; a line
// "@name" stands for the whole of section name. A token name(offset,count)
// stands for count bytes of the named blob from offset (an FPGA image, say),
// so that uploads need not be spelled out byte by byte.

namespace TarvexTest {

using Bytes = std::vector<uint8_t>;

// The byte strings of one section of the log file at path; throws
// std::runtime_error on a file that cannot be read, an unknown section, a bad
// token or an unknown blob.
std::vector<Bytes> ReadGoldenLog(const std::string& path, const std::string& section,
                                 const std::map<std::string, Bytes>& blobs = {});

// The byte strings as a log would spell them (for failure messages).
std::string FormatCommandLog(const std::vector<Bytes>& commands);

}  // namespace TarvexTest

# Writes OUTPUT, a C++ source holding the bytes of INPUT as the host's root
# certificate bundle. A byte array rather than a string literal, because some
# compilers cap the length of a single literal far below the bundle's size.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Break the one long line every 16 bytes to keep the file friendly to tools.
string(REPEAT "0x..," 16 line_of_bytes)
string(REGEX REPLACE "(${line_of_bytes})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}. Do not edit.
#include \"net/root_certificates.hpp\"

namespace vantorel::net {
namespace {
constexpr unsigned char bundle[${byte_count}] = {
${bytes}
};
}  // namespace

std::span<const unsigned char> root_certificates() { return bundle; }

}  // namespace vantorel::net
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")

/*
 * Packs a recording into the fragment of a link: deflated shrinks the bytes, base64url spells them
 * in characters that need no escaping in a URL, and watch_link joins the result to the page's
 * address.
 */
#include "scores/watch_link.h"

#include <zlib.h>

#include <stdexcept>

namespace updrift::scores {

std::string deflated(std::string_view bytes) {
    // The bound covers input that does not shrink. compress2 then overwrites size with the length
    // it wrote, to which out is cut.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("deflate failed");
    out.resize(size);
    return out;
}

std::string base64url(std::string_view bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    // Three bytes make four digits of six bits, highest first: "Man" is 0x4D616E and gives "TWFu".
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) out += digits[(v >> shift) & 63];
    }
    // One byte left over gives two digits, two give three: "M" becomes "TQ" and "Ma" becomes
    // "TWE".
    const std::size_t left = bytes.size() - i;
    if (left > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (left == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        if (left == 2) out += digits[(v >> 6) & 63];
    }
    return out;
}

std::string watch_link(const std::string& page_url, std::string_view recording) {
    return page_url + "#watch=" + base64url(deflated(recording));
}

}  // namespace updrift::scores

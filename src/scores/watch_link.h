// The page's link that plays a stored game: PAGE_URL#watch= and the
// recording deflated in zlib's wrapping (what DecompressionStream('deflate')
// reads), in base64url without padding.
#pragma once

#include <string>
#include <string_view>

namespace updrift::scores {

std::string deflated(std::string_view bytes);
std::string base64url(std::string_view bytes);
std::string watch_link(const std::string& page_url, std::string_view recording);

}  // namespace updrift::scores
